# Unit tests of the user tags, the media session, the about dialog and the
# context menu actions.
orvel_unit_test(user_tags_test user_tags_test.cpp)
orvel_unit_test(media_events_test media_events_test.cpp)
orvel_unit_test(about_and_menu_test about_and_menu_test.cpp)
