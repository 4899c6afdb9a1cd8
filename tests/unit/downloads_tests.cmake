# Tests of downloads and offline playback: the store, the download engine
# against a loopback HTTP server, and the offline media server with a real
# HTTP client.
orvel_unit_test(download_store_test download_store_test.cpp)
orvel_unit_test(download_engine_test download_engine_test.cpp)
orvel_unit_test(offline_media_server_test offline_media_server_test.cpp)

# The benchmark tool (bench/downloads/run turns it on); not built by default.
option(ORVEL_BUILD_BENCH "Build the downloads benchmark tool" OFF)
if(ORVEL_BUILD_BENCH)
  add_subdirectory(${CMAKE_SOURCE_DIR}/bench/downloads ${CMAKE_BINARY_DIR}/bench/downloads)
endif()
