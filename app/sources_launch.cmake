# Sources of the launch data: preferences, device identity, splash page,
# web address query parameters.
target_sources(orvel_core PRIVATE
)
