# The Debian package (scripts/package): what the install rules put below
# /usr, as orvel_<version>_amd64.deb, the version being the client's with its
# build number (3.1.40+90). Dependencies come from the installed binaries
# (dpkg-shlibdeps), the engine beside the host being the package's own.

file(READ "${ORVEL_SETTINGS_FILE}" orvel_package_settings)
string(JSON orvel_package_homepage ERROR_VARIABLE orvel_package_no_homepage
  GET "${orvel_package_settings}" publicWebsite)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvel")
set(CPACK_PACKAGE_VENDOR "Orvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}+${ORVEL_BUILD_NUMBER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video lessons of the Orvel learning service")
set(CPACK_PACKAGE_DESCRIPTION
  "The desktop client of the Orvel video-learning service: the service's web
application in a window of its own, lessons downloaded for watching offline,
orvel: links and Google sign-in in the default browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvel desktop team <desktop@orvel.example>")
if(NOT orvel_package_no_homepage)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${orvel_package_homepage}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine library is the package's own: dpkg-shlibdeps finds it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${ORVEL_INSTALL_DIR}")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
