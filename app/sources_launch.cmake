# Sources of the launch data: preferences, device identity, splash page,
# web address query parameters.
target_sources(orvel_core PRIVATE
  common/app_link_target.cpp
  common/device_info.cpp
  common/shared_preferences.cpp
  common/webview_query_parameters.cpp
  ui/pages/launch_services.cpp
)

# The device-information service of the platform, chosen here.
if(WIN32)
  target_sources(orvel_core PRIVATE platform/windows/windows_device_information.cpp)
else()
  target_sources(orvel_core PRIVATE platform/linux/linux_device_information.cpp)
endif()

# The secure storage adapter (QtKeychain) behind platform/secure_storage.h.
add_subdirectory(${CMAKE_SOURCE_DIR}/plugins/secure_storage ${CMAKE_BINARY_DIR}/plugins/secure_storage)
target_link_libraries(orvel_core PRIVATE orvel_secure_storage)
