# Cross-compiling for Debian's arm64 (64-bit ARM) with package
# g++-aarch64-linux-gnu, tested under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(interesse_triplet aarch64-linux-gnu)
set(interesse_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
