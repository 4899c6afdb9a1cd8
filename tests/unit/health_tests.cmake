# Unit tests of the web view health.
orvel_unit_test(web_view_health_test web_view_health_test.cpp)
target_compile_definitions(web_view_health_test PRIVATE ORVEL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
