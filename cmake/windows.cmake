# The Windows console build: how the same sources become interesse.exe, a
# console program that needs no DLL beyond the system's own (KERNEL32 and
# msvcrt). The sources that differ by platform are chosen in src/; the x87
# unit's rounding at start-up is set with the rest of the x87 policy
# (cmake/floating_point.cmake), and the checks of the exe are in
# tests/windows.

# The C++ runtime linked in, so that nothing but system DLLs is needed; no
# time stamp, so that the same sources give the same bytes. The program keeps
# its symbols, so that its code can be checked (tests/windows); the .zip
# holds a stripped copy (cmake/packaging.cmake).
function(interesse_link_for_windows program)
  if(WIN32)
    target_link_options(${program} PRIVATE -static -Wl,--no-insert-timestamp)
  endif()
endfunction()
