# Unit tests of app links, the navigation policy and Google sign-in.
orvel_unit_test(app_links_test app_links_test.cpp)
orvel_unit_test(sign_in_test sign_in_test.cpp)
