# Cross-compiling for Debian's i386 (32-bit x86) with package
# g++-i686-linux-gnu, tested under qemu-i386-static.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(interesse_triplet i686-linux-gnu)
set(interesse_qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
