# Unit tests of the home page.
orvel_unit_test(home_page_test home_page_test.cpp)
