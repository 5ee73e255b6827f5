# macOS on Intel processors, with macOS's headers and libc++ as zig carries
# them. The programs cannot run on this machine; the lane proves that they
# compile and link (scripts/check).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(interesse_zig_target x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
