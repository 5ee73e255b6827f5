# fast_float turns the entry's decimal text into a double, the same way on
# every C++ library: libc++ has long had no floating-point from_chars (Debian
# 12's and the macOS toolchains' have none). It is header-only and the same on every target, so a cross
# build takes the build machine's copy (Debian: libfast-float-dev).
#
# A cross build must not see the rest of the build machine's /usr/include,
# whose C library headers would stand in front of the target's own; it gets
# a folder of its own in the build tree that holds only fast_float's.
find_package(FastFloat 3.9 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
add_library(interesse_fast_float INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  target_link_libraries(interesse_fast_float INTERFACE FastFloat::fast_float)
  return()
endif()
get_target_property(interesse_fast_float_include FastFloat::fast_float
                    INTERFACE_INCLUDE_DIRECTORIES)
find_path(interesse_fast_float_headers fast_float/fast_float.h
          PATHS ${interesse_fast_float_include} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT interesse_fast_float_headers)
  message(FATAL_ERROR "fast_float's headers are not in ${interesse_fast_float_include}")
endif()
set(interesse_fast_float_only ${CMAKE_BINARY_DIR}/fast_float_only)
file(MAKE_DIRECTORY ${interesse_fast_float_only})
file(CREATE_LINK ${interesse_fast_float_headers}/fast_float ${interesse_fast_float_only}/fast_float
     SYMBOLIC)
target_include_directories(interesse_fast_float SYSTEM INTERFACE ${interesse_fast_float_only})
