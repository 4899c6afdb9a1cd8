# Unit tests of the web view health.
orvel_unit_test(web_view_health_test web_view_health_test.cpp)
