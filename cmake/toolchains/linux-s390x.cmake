# Cross-compiling for Debian's s390x (64-bit IBM Z, big-endian) with package
# g++-s390x-linux-gnu, tested under qemu-s390x-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(interesse_triplet s390x-linux-gnu)
set(interesse_qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
