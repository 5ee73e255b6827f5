# What both Windows cross builds share; each mingw-w64-<arch>.cmake sets
# CMAKE_SYSTEM_PROCESSOR and interesse_triplet (the GNU triplet of Debian's
# mingw-w64 compiler packages) and then includes this. The win32 thread model
# needs no pthread DLL.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_CXX_COMPILER ${interesse_triplet}-g++-win32)
set(CMAKE_RC_COMPILER ${interesse_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${interesse_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
