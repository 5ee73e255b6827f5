# The static musl program for Linux on 64-bit ARM, built as the x86-64 one
# is, and tested under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(interesse_zig_target aarch64-linux-musl)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
