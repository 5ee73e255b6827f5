# Cross-compiling for Debian's riscv64 (64-bit RISC-V) with package
# g++-riscv64-linux-gnu, tested under qemu-riscv64-static.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(interesse_triplet riscv64-linux-gnu)
set(interesse_qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
