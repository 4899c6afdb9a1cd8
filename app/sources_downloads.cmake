# Sources of downloads and offline playback: the store and its index, the
# download engine, the loopback media server and the page's bridge scripts.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::MICROHTTPD)
  pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
endif()
find_package(nlohmann_json 3.11 REQUIRED)
target_sources(orvel_core PRIVATE
  common/javascript_string.cpp
  services/offline_media_server.cpp
  ui/pages/home/bridge_scripts.cpp
  ui/pages/home/download_engine.cpp
  ui/pages/home/download_store.cpp
  ui/pages/home/offline_media.cpp
)
target_link_libraries(orvel_core PUBLIC PkgConfig::MICROHTTPD nlohmann_json::nlohmann_json)
