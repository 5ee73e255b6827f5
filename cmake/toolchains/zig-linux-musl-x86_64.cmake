# A static program for Linux on x86-64 against musl and libc++, the
# download that runs on any distribution whatever its C library. It runs on
# this machine as it is, so the system is left as the build machine's and
# ctest runs every test natively.
set(interesse_zig_target x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
