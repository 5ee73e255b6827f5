# Cross-compiling for 32-bit Windows (x86) with Debian's mingw-w64 toolchain,
# package g++-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(interesse_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
