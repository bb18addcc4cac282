# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# which std::thread and std::mutex need) against the prefix scripts/windows-deps
# fills. The dependencies themselves are built with this same file.
#   ZANTIRO_WINDOWS_DEPS  the prefix (cache variable or environment); default:
#                         what scripts/windows-deps --print-prefix prints.
# Test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_zantiro_triplet x86_64-w64-mingw32)

# By full name: the plain names follow update-alternatives, which may point at
# the win32 thread model.
set(CMAKE_C_COMPILER ${_zantiro_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zantiro_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_zantiro_triplet}-windres)
set(CMAKE_AR /usr/bin/${_zantiro_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_zantiro_triplet}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${_zantiro_triplet}-strip CACHE FILEPATH "")

# The prefix: try_compile projects rerun this file without the cache, so the
# answer is handed on through the environment.
if(NOT ZANTIRO_WINDOWS_DEPS)
  if(DEFINED ENV{ZANTIRO_WINDOWS_DEPS} AND NOT "$ENV{ZANTIRO_WINDOWS_DEPS}" STREQUAL "")
    set(_zantiro_deps "$ENV{ZANTIRO_WINDOWS_DEPS}")
  else()
    execute_process(
      COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps" --print-prefix
      OUTPUT_VARIABLE _zantiro_deps OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _zantiro_result)
    if(NOT _zantiro_result EQUAL 0 OR _zantiro_deps STREQUAL "")
      message(FATAL_ERROR "scripts/windows-deps --print-prefix failed; set ZANTIRO_WINDOWS_DEPS")
    endif()
  endif()
  set(ZANTIRO_WINDOWS_DEPS "${_zantiro_deps}" CACHE PATH
    "Prefix with the Windows dependencies (scripts/windows-deps)")
endif()
set(ENV{ZANTIRO_WINDOWS_DEPS} "${ZANTIRO_WINDOWS_DEPS}")

# Only the prefix: the cross root also holds a zlib DLL import library, and
# zlib is meant to be linked statically.
set(CMAKE_FIND_ROOT_PATH "${ZANTIRO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefix and nothing of the host. The .pc files hold
# absolute paths into the prefix, so no sysroot is prepended.
set(ENV{PKG_CONFIG_LIBDIR} "${ZANTIRO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's moc, rcc and uic come from Debian's own Qt 6 of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the build tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")

find_program(ZANTIRO_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZANTIRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZANTIRO_WINE}")
endif()
