# What every Linux cross build shares; each linux-<arch>.cmake sets
# interesse_triplet (the GNU triplet of Debian's g++-<triplet> package) and
# interesse_qemu (the qemu-user-static emulator) and then includes this.
#
# Everything is linked statically, so the emulator needs no target libraries,
# and ctest runs each test program under the emulator.
set(CMAKE_SYSTEM_NAME Linux)

# GoogleTest's build enables C as well.
set(CMAKE_C_COMPILER ${interesse_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${interesse_triplet}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${interesse_qemu})

set(CMAKE_FIND_ROOT_PATH /usr/${interesse_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
