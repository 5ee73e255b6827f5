# Cross-compiling for 64-bit Windows (x86-64) with Debian's mingw-w64 toolchain,
# package g++-mingw-w64-x86-64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(interesse_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
