# The Windows console build: how the same sources become interesse.exe, a
# console program that needs no DLL beyond the system's own (KERNEL32 and
# msvcrt). The sources that differ by platform are chosen in src/.
if(NOT WIN32)
  return()
endif()

# The C++ runtime linked in, so that nothing but system DLLs is needed; no
# time stamp, so that the same sources give the same bytes. The program keeps
# its symbols, so that its code can be checked: mingw-w64's strip would write
# the current time into the header.
target_link_options(interesse PRIVATE -static -Wl,--no-insert-timestamp)

# The x87 unit's rounding at start-up is set with the rest of the x87 policy
# (cmake/floating_point.cmake).

if(INTERESSE_WINDOWS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
