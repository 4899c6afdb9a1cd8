# Hardening of every program and library this project builds: the client
# (host, engine, core), its tests and benchmarks, in every build folder
# (scripts/build, scripts/package, scripts/build-windows, the benchmarks'
# builds), so that what is tested is what ships.
#
# Linux: the distribution's own hardening flags, asked from dpkg-buildflags
# with every hardening feature on (Debian 12: _FORTIFY_SOURCE=2,
# -fstack-protector-strong, -Wformat -Werror=format-security, full RELRO
# and bind-now; PIE is the compiler's default there). Only the hardening:
# optimisation and debug information stay the build type's.
#
# MinGW-w64 (Windows): the same protections where the PE format has them:
# _FORTIFY_SOURCE=2 and -fstack-protector-strong with GCC's libssp linked
# into each binary (no extra DLL to ship), and the linker's ASLR (64-bit
# address space) and DEP marks. Windows binds imports at load time anyway;
# there is no RELRO of the import table to ask for.
#
# _FORTIFY_SOURCE needs optimisation, and it hides errors from
# AddressSanitizer, so sanitizer and fuzz builds and unoptimised builds go
# without it.

set(orvel_fortify ON)
if(ORVEL_SANITIZE OR ORVEL_BUILD_FUZZ)
  set(orvel_fortify OFF)
endif()
set(orvel_optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(MINGW)
  set(orvel_hardening_cppflags -D_FORTIFY_SOURCE=2)
  set(orvel_hardening_cflags -fstack-protector-strong -Wformat -Werror=format-security)
  set(orvel_hardening_cxxflags ${orvel_hardening_cflags})
  set(orvel_hardening_ldflags -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  # The checked functions and the stack guard's failure handler, from the
  # static libssp at the end of every link line (after the objects that
  # need them; the link options come before them).
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -l:libssp.a")
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_program(ORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ORVEL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags is missing (Debian's dpkg-dev; scripts/setup installs it)")
  endif()
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # The distribution's settings alone: DEB_BUILD_OPTIONS or DEB_*FLAGS_*
    # of the caller's environment are for package builds, not for these.
    execute_process(
      COMMAND env -i "PATH=$ENV{PATH}"
        "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
        "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
        ${ORVEL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
    string(TOLOWER "${kind}" name)
    separate_arguments(orvel_hardening_${name} UNIX_COMMAND "${flags}")
  endforeach()
endif()

foreach(flag IN LISTS orvel_hardening_cppflags)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    if(orvel_fortify)
      add_compile_options("$<${orvel_optimized}:${flag}>")
    endif()
  else()
    add_compile_options("${flag}")
  endif()
endforeach()
foreach(flag IN LISTS orvel_hardening_cflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
endforeach()
foreach(flag IN LISTS orvel_hardening_cxxflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
endforeach()
add_link_options(${orvel_hardening_ldflags})
