# How the release program is linked. A run of it is one short process, so
# what it costs is mostly start-up: with the C and C++ runtimes linked in,
# nothing is loaded, relocated or looked up before main. Distributions that
# require shared runtimes turn INTERESSE_STATIC off.
#
# INTERESSE_STATIC and INTERESSE_STATIC_PIE are declared with the other
# options in the top CMakeLists.txt. A static position-independent program
# has its own code at a random address too, but relocates itself at every
# start: that costs more instructions than the run itself (docs/performance.md
# has the figures), so it is a choice for the builder to make. The shared-runtime build is
# position-independent whatever INTERESSE_STATIC_PIE says.
include(CheckPIESupported)
include(CheckIPOSupported)

# Links `program`, built from the library `core`, as the options say, with
# whole-program optimisation where the toolchain has it.
function(interesse_link_release program core)
  if(INTERESSE_STATIC AND APPLE)
    message(FATAL_ERROR "macOS has no static C library: configure with -DINTERESSE_STATIC=OFF")
  endif()
  if(INTERESSE_STATIC)
    # --gc-sections keeps the parts of the runtime archives that the program
    # reaches; every page of the binary that start-up touches costs memory.
    if(INTERESSE_STATIC_PIE)
      set_property(TARGET ${program} ${core} PROPERTY POSITION_INDEPENDENT_CODE ON)
      target_link_options(${program} PRIVATE -static-pie -Wl,--gc-sections)
    else()
      target_link_options(${program} PRIVATE -static -Wl,--gc-sections)
    endif()
  elseif(NOT WIN32)
    # Loaded at a random address, as distributions require.
    check_pie_supported()
    set_property(TARGET ${program} ${core} PROPERTY POSITION_INDEPENDENT_CODE ON)
    if(APPLE)
      # Apple's linker leaves out unreached code with its own flag, and
      # refuses GNU ld's.
      target_link_options(${program} PRIVATE LINKER:-dead_strip)
    endif()
  endif()

  # Whole-program optimisation lets the compiler inline the console streams'
  # small calls into the dialogue, in release builds.
  if(INTERESSE_ZIG AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    # For a link-time optimised program zig builds musl and libc++ as bitcode
    # without branch protection, and LLVM keeps pointer authentication and
    # branch targets only where every module of the link asks for them: the
    # whole program would lose them (tests/hardening sees it). Linked from
    # machine code, the program's own functions keep them. The check of
    # link-time optimisation is not made either: its test link alone would
    # have zig build the bitcode runtime.
    message(STATUS "Whole-program optimisation is off: with zig's runtime it would drop "
                   "64-bit ARM's branch protection")
    return()
  endif()
  check_ipo_supported(RESULT ipo_supported LANGUAGES CXX)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT INTERESSE_CLANG_HAS_LLD AND NOT INTERESSE_ZIG)
    # The tests could not link the library's bitcode (cmake/linker.cmake).
    set(ipo_supported NO)
  endif()
  if(ipo_supported)
    set_property(TARGET ${program} ${core} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    # Said, since the build works without it, only slower: a clang build
    # needs LLVM's archiver and lld (Debian's llvm and lld).
    message(STATUS "Whole-program optimisation is off: this toolchain cannot build it")
  endif()
endfunction()
