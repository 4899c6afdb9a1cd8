# Sources of the user tags, the media session, the about dialog and the
# context menu actions.
target_sources(orvel_core PRIVATE
  platform/desktop_permissions.cpp
  platform/unconfigured_messaging.cpp
  services/user_tag_service.cpp
  ui/pages/home/about_dialog_opener.cpp
  ui/pages/home/context_menu_actions.cpp
  ui/pages/home/media_events.cpp
  ui/pages/home/user_tags.cpp
  ui/widgets/app_about_dialog.cpp
)
if(WIN32)
  target_sources(orvel_core PRIVATE platform/windows/silent_media_session.cpp)
else()
  target_sources(orvel_core PRIVATE
    platform/linux/mpris_media_session.cpp
    platform/linux/mpris_player_adaptor.cpp
    platform/linux/mpris_root_adaptor.h)
endif()
# The launcher image, at ":/orvel/assets/launcher/launcher.png" in every
# program that links the core.
qt_add_resources(orvel_core orvel_core_launcher PREFIX "/orvel" FILES assets/launcher/launcher.png)
