# Cross-compiling for Debian's ppc64el (64-bit little-endian POWER) with package
# g++-powerpc64le-linux-gnu, tested under qemu-ppc64le-static.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(interesse_triplet powerpc64le-linux-gnu)
set(interesse_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
