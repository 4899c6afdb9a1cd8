# Unit tests of the launch data.
orvel_unit_test(shared_preferences_test shared_preferences_test.cpp)
orvel_unit_test(device_info_test device_info_test.cpp)
orvel_unit_test(webview_query_parameters_test webview_query_parameters_test.cpp)
orvel_unit_test(splash_page_test splash_page_test.cpp)
# Each in a process of its own: the session bus address is read once.
orvel_unit_test(secure_storage_test secure_storage_test.cpp)
orvel_unit_test(secure_storage_unreachable_test secure_storage_unreachable_test.cpp)
