# GoogleTest for the tests: the installed package on a native build. A cross
# build needs it compiled for the target, so it is built from the sources
# that Debian's googletest package ships (libgtest-dev installs it).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(interesse_googletest_source /usr/src/googletest)
if(NOT EXISTS ${interesse_googletest_source}/CMakeLists.txt)
  message(FATAL_ERROR "A cross build compiles GoogleTest from ${interesse_googletest_source} "
                      "(Debian package googletest), which is missing")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own CMake files name the targets GTest::gtest and GTest::gtest_main.
add_subdirectory(${interesse_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
