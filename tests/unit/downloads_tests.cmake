# Tests of downloads and offline playback: the store, the download engine
# against a loopback HTTP server, and the offline media server with a real
# HTTP client.
orvel_unit_test(download_store_test download_store_test.cpp)
orvel_unit_test(download_engine_test download_engine_test.cpp)
orvel_unit_test(offline_media_server_test offline_media_server_test.cpp)

# The benchmark tool: the server of the media server's load test below and
# of bench/downloads/run.
add_subdirectory(${CMAKE_SOURCE_DIR}/bench/downloads ${CMAKE_BINARY_DIR}/bench/downloads)

# A short run of the offline media server's load test (bench/media_load/run
# is the full one): mixed, invalid, dropped and slow requests, checked
# answers, and the server's descriptors and memory. Alone, so that it
# neither slows nor is slowed by the other tests.
add_test(NAME media_server_load
  COMMAND python3 ${CMAKE_SOURCE_DIR}/bench/media_load/media_load.py
          --server $<TARGET_FILE:orvel_downloads_bench> --duration 8 --connections 16)
set_tests_properties(media_server_load PROPERTIES LABELS load RUN_SERIAL TRUE TIMEOUT 120)
