# What every zig build shares: zig's clang with the C and C++ libraries that
# zig carries for each target (macOS's own headers and libSystem stubs, musl,
# and libc++ built for the target). Each zig-<target>.cmake sets
# interesse_zig_target (zig's name of the target), and CMAKE_SYSTEM_NAME and
# CMAKE_SYSTEM_PROCESSOR when the target is not this machine, and then
# includes this.
#
# scripts/install-deps installs the pinned zig in /opt; another one can be
# named with -DINTERESSE_ZIG=/path/to/zig at the first configure.
set(INTERESSE_ZIG /opt/zig-0.11.0/zig CACHE FILEPATH "The zig compiler that builds for ${interesse_zig_target}")
# try_compile projects configure with this file too and need the variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTERESSE_ZIG)
if(NOT EXISTS "${INTERESSE_ZIG}")
  message(FATAL_ERROR "zig is not at ${INTERESSE_ZIG}: run scripts/install-deps, or set INTERESSE_ZIG")
endif()

# CMake takes a compiler as one program, and zig's is a subcommand with the
# target as an option: one small script a tool, in the build folder.
#
# On macOS CMake asks the linker for its search paths with -Wl,-v, which
# zig's Mach-O linker refuses; without that answer CMake knows nothing of
# the compiler's ABI, not even the size of a pointer. The script leaves
# that one argument out there.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(interesse_zig_filter
      "for argument\ndo\n  shift\n  [ \"$argument\" = -Wl,-v ] || set -- \"$@\" \"$argument\"\ndone\n")
endif()
function(interesse_zig_wrapper tool)
  set(script ${CMAKE_BINARY_DIR}/zig-${interesse_zig_target}/${tool})
  string(JOIN " " arguments ${ARGN})
  # Rewritten only when its text changes, so that nothing rebuilds for it.
  file(CONFIGURE OUTPUT ${script}
       CONTENT "#!/bin/sh\n${interesse_zig_filter}exec \"${INTERESSE_ZIG}\" ${arguments} \"$@\"\n")
  file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
endfunction()
# zig builds the target's C and C++ runtime (libc++, musl, compiler-rt)
# into its cache once for each way a link asks for it: with or without
# link-time optimisation, and with or without frame pointers. CMake's
# configure-time checks link unoptimised, which keeps frame pointers; told
# to omit them, as every optimised build does anyway, the checks share the
# runtime of the build's own links. A cold cache then builds it twice (for
# the program, linked with link-time optimisation, and for the tests,
# linked without), not four times.
interesse_zig_wrapper(cc cc -target ${interesse_zig_target} -fomit-frame-pointer)
interesse_zig_wrapper(c++ c++ -target ${interesse_zig_target} -fomit-frame-pointer)
interesse_zig_wrapper(ar ar)
interesse_zig_wrapper(ranlib ranlib)
set(CMAKE_C_COMPILER ${CMAKE_BINARY_DIR}/zig-${interesse_zig_target}/cc)
set(CMAKE_CXX_COMPILER ${CMAKE_BINARY_DIR}/zig-${interesse_zig_target}/c++)
# zig's own archiver, for link-time optimisation too: the build machine's
# LLVM is older and cannot read the bitcode of zig's.
foreach(language IN ITEMS "" _C_COMPILER _CXX_COMPILER)
  set(CMAKE${language}_AR ${CMAKE_BINARY_DIR}/zig-${interesse_zig_target}/ar CACHE FILEPATH "")
  set(CMAKE${language}_RANLIB ${CMAKE_BINARY_DIR}/zig-${interesse_zig_target}/ranlib CACHE FILEPATH "")
endforeach()

if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  # CMake asks for it on macOS, where it would set the paths of shared
  # libraries at install; LLVM's (Debian's llvm) does the same job.
  find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool llvm-install-name-tool-14
               REQUIRED)
endif()

# Nothing of the build machine's libraries or headers may be taken.
set(CMAKE_FIND_ROOT_PATH /nonexistent)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
