# A static program for Linux on 64-bit ARM against musl and libc++, the
# download for ARM machines, built as the x86-64 one is. It cannot run here
# by itself: ctest runs the tests under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(interesse_zig_target aarch64-linux-musl)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
