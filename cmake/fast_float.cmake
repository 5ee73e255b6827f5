# fast_float turns the entry's decimal text into a double, the same way on
# every C++ library: libc++ has long had no floating-point from_chars (Debian
# 12's and the macOS toolchains' have none). It is header-only and the same
# on every target, so a build for another processor or C library takes the
# build machine's copy (Debian: libfast-float-dev).
#
# Such a build must not see the rest of the build machine's /usr/include,
# whose C library headers would stand in front of the target's own: where
# fast_float's folder is not one the compiler searches anyway, the build
# gets a folder of its own that holds only fast_float's headers.
#
# Any version from 3.9 on will do, Debian 12's (3.9) and Homebrew's (a later
# major version) alike; fast_float's own version file accepts only its own
# major version, so the version is checked here instead.
find_package(FastFloat CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(FastFloat_VERSION VERSION_LESS 3.9)
  message(FATAL_ERROR "fast_float ${FastFloat_VERSION} is too old: 3.9 or later is needed")
endif()
add_library(interesse_fast_float INTERFACE)
get_target_property(interesse_fast_float_include FastFloat::fast_float
                    INTERFACE_INCLUDE_DIRECTORIES)
if(interesse_fast_float_include IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  target_link_libraries(interesse_fast_float INTERFACE FastFloat::fast_float)
  return()
endif()
if(NOT EXISTS ${interesse_fast_float_include}/fast_float/fast_float.h)
  message(FATAL_ERROR "fast_float's headers are not in ${interesse_fast_float_include}")
endif()
set(interesse_fast_float_only ${CMAKE_BINARY_DIR}/fast_float_only)
file(MAKE_DIRECTORY ${interesse_fast_float_only})
file(CREATE_LINK ${interesse_fast_float_include}/fast_float ${interesse_fast_float_only}/fast_float
     SYMBOLIC)
target_include_directories(interesse_fast_float SYSTEM INTERFACE ${interesse_fast_float_only})
