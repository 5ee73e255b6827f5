# GoogleTest for the tests. The installed package is compiled for the build
# machine's processor and for its C++ library: libstdc++ on Debian, libc++ on
# macOS (Homebrew's googletest). A build for another processor, or against
# libc++ on Debian, compiles it from the sources that Debian's googletest
# package ships (libgtest-dev installs it), with the build's own compiler and
# flags.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <version>
#ifndef _LIBCPP_VERSION
#error not libc++
#endif
int main() { return 0; }
]=] INTERESSE_USES_LIBCXX)

if(NOT CMAKE_CROSSCOMPILING AND (APPLE OR NOT INTERESSE_USES_LIBCXX))
  find_package(GTest REQUIRED)
  return()
endif()

set(interesse_googletest_source /usr/src/googletest)
if(NOT EXISTS ${interesse_googletest_source}/CMakeLists.txt)
  message(FATAL_ERROR "This build compiles GoogleTest from ${interesse_googletest_source} "
                      "(Debian package googletest), which is missing")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own CMake files name the targets GTest::gtest and GTest::gtest_main.
add_subdirectory(${interesse_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
