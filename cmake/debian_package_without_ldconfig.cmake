# Run by CPack after it made the Debian package (CPACK_POST_BUILD_SCRIPTS,
# with CPACK_PACKAGE_FILES): takes CPack's ldconfig calls out of it again.
#
# CPack gives a package a postinst and a postrm that run ldconfig as soon as
# a shared object lies in a folder one level below /usr/lib, so also for the
# engine in the program's private /usr/lib/orvel, which the dynamic
# linker's cache never covers (the program finds its engine through its run
# path). The package has nothing else to do when it is installed or
# removed. A script is only taken out when it is exactly CPack's call, so
# that a maintainer script with other work stops the build instead of
# being dropped.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed (${status})")
  endif()

  set(changed FALSE)
  foreach(script_and_action postinst:configure postrm:remove)
    string(REPLACE ":" ";" script_and_action "${script_and_action}")
    list(GET script_and_action 0 script)
    list(GET script_and_action 1 action)
    set(path "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${path}")
      continue()
    endif()
    file(READ "${path}" content)
    string(REGEX REPLACE "[ \t\n]+" " " words "${content}")
    string(STRIP "${words}" words)
    if(NOT words STREQUAL "#!/bin/sh set -e if [ \"$1\" = \"${action}\" ]; then ldconfig fi")
      message(FATAL_ERROR "The package's ${script} does more than CPack's ldconfig call:\n${content}")
    endif()
    file(REMOVE "${path}")
    set(changed TRUE)
  endforeach()

  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} --build "${tree}" "${package}"
      OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${package} failed (${status})")
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
