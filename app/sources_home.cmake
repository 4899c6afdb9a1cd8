# Sources of the home page: the page, its collaborators, the browser layer
# and the host channel.
target_sources(orvel_core PRIVATE
  services/engine_method_channel.cpp
  ui/pages/home_page.cpp
  ui/pages/home_page_factory.cpp
  ui/pages/home/failure_state.cpp
  ui/pages/home/page_scripts.cpp
  ui/pages/home/startup_watchdog.cpp
  ui/pages/home/web_view_load_events.cpp
  ui/pages/home/web_view_suspension.cpp
  ui/widgets/home_connection_issue.cpp
  ui/widgets/home_native_web_view.cpp
  ui/widgets/home_web_view.cpp
)
target_link_libraries(orvel_core PUBLIC orvel_codec)
