# Cross-compiling for Debian's armhf (32-bit ARM, hard float) with package
# g++-arm-linux-gnueabihf, tested under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(interesse_triplet arm-linux-gnueabihf)
set(interesse_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
