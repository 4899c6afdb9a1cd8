# Sources of the web view health: failure handling and screens, start-up
# watchdog, network diagnostics, web build refresh, connectivity.
target_sources(orvel_core PRIVATE
  common/utils.cpp
  ui/pages/home/connectivity_monitor.cpp
  ui/pages/home/network_diagnostics.cpp
  ui/pages/home/startup_probe.cpp
  ui/pages/home/web_build_refresh.cpp
  ui/pages/home/web_view_failure_handlers.cpp
  ui/widgets/pictogram.cpp
  ui/widgets/webview_error_page.cpp
)
if(WIN32)
  target_sources(orvel_core PRIVATE platform/windows/no_connectivity.cpp)
else()
  target_sources(orvel_core PRIVATE platform/linux/network_manager_connectivity.cpp)
endif()
