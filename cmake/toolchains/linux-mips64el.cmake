# Cross-compiling for Debian's mips64el (64-bit little-endian MIPS) with package
# g++-mips64el-linux-gnuabi64, tested under qemu-mips64el-static.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(interesse_triplet mips64el-linux-gnuabi64)
set(interesse_qemu qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
