# The Debian package (scripts/package): what the install rules put below
# /usr, as orvel_<version>_amd64.deb, the version being the client's with its
# build number (3.1.40+90). Dependencies come from the installed binaries
# (dpkg-shlibdeps), the engine beside the host being the package's own; what
# the program only starts or loads at run time is recommended. The package
# carries its copyright, changelog and manual page (host/linux/package/).

set(ORVEL_PACKAGE_VERSION "${PROJECT_VERSION}+${ORVEL_BUILD_NUMBER}")
set(ORVEL_PACKAGE_MAINTAINER "Orvel desktop team <desktop@orvel.example>")

# The package's documents: the copyright file as it is, the changelog and
# the manual page filled in (dated at the build, as the software-centre
# record is) and compressed as Debian's policy asks (gzip -9, no name or
# time stamp inside).
set(orvel_package_sources "${CMAKE_SOURCE_DIR}/host/linux/package")
set(orvel_package_docs "${CMAKE_BINARY_DIR}/package-docs")
string(TIMESTAMP ORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${orvel_package_sources}/changelog.in" "${orvel_package_docs}/changelog" @ONLY)
configure_file("${orvel_package_sources}/orvel.1.in" "${orvel_package_docs}/orvel.1" @ONLY)
set(orvel_package_compressed)
foreach(document changelog orvel.1)
  add_custom_command(OUTPUT "${orvel_package_docs}/${document}.gz"
    COMMAND gzip -9nkf "${orvel_package_docs}/${document}"
    DEPENDS "${orvel_package_docs}/${document}"
    COMMENT "Compressing the package's ${document}"
    VERBATIM)
  list(APPEND orvel_package_compressed "${orvel_package_docs}/${document}.gz")
endforeach()
add_custom_target(orvel_package_docs ALL DEPENDS ${orvel_package_compressed})
install(FILES "${orvel_package_sources}/copyright" "${orvel_package_docs}/changelog.gz"
  DESTINATION share/doc/orvel)
install(FILES "${orvel_package_docs}/orvel.1.gz" DESTINATION share/man/man1)

# Stripped for the package (CPACK_STRIP_FILES) as Debian's own tools strip:
# also without the compilers' identification (.comment) and the plain
# .note section, which CMake's strip keeps. Runs after every other install
# rule: this file comes last in the top-level list.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE orvel_installed LIST_DIRECTORIES false
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVEL_INSTALL_DIR}/*\")
    foreach(file IN LISTS orvel_installed)
      file(READ \"\${file}\" magic LIMIT 4 HEX)
      if(magic STREQUAL \"7f454c46\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
          \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

file(READ "${ORVEL_SETTINGS_FILE}" orvel_package_settings)
string(JSON orvel_package_homepage ERROR_VARIABLE orvel_package_no_homepage
  GET "${orvel_package_settings}" publicWebsite)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvel")
set(CPACK_PACKAGE_VENDOR "Orvel")
set(CPACK_PACKAGE_VERSION "${ORVEL_PACKAGE_VERSION}")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEL_PACKAGE_MAINTAINER}")
if(NOT orvel_package_no_homepage)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${orvel_package_homepage}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine library is the package's own: dpkg-shlibdeps finds it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${ORVEL_INSTALL_DIR}")
# Used at run time, not linked: xdg-open for addresses opened in the
# default browser; libsecret, which QtKeychain loads to reach the Secret
# Service, and a keyring that provides it (QtKeychain speaks to KWallet
# directly).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libsecret-1-0, gnome-keyring | kwalletmanager")
# Without CPack's ldconfig calls (cmake/debian_package_without_ldconfig.cmake).
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/debian_package_without_ldconfig.cmake")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
