# Unit tests of the launch data.
