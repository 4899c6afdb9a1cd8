# Unit tests of the launch data.
orvel_unit_test(shared_preferences_test shared_preferences_test.cpp)
orvel_unit_test(device_info_test device_info_test.cpp)
