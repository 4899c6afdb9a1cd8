# Sources of app links, the navigation policy and Google sign-in.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_sources(orvel_core PRIVATE
  services/loopback_callback_server.cpp
  ui/pages/home/deep_links.cpp
  ui/pages/home/google_sign_in.cpp
  ui/pages/home/navigation_policy.cpp
)
target_link_libraries(orvel_core PUBLIC PkgConfig::MICROHTTPD)
