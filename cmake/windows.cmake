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

# The program's own code computes with SSE2 on 32-bit x86, as on Linux
# (cmake/floating_point.cmake).

# The runtime's start-up resets the floating-point environment. mingw-w64's
# own reset leaves the x87 unit at extended precision; with CRT_fp8.o the
# reset is msvcrt's _fpreset, the platform default of rounding to double
# precision, which the prebuilt C++ runtime's remaining x87 code then uses.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_fp8.o
                OUTPUT_VARIABLE interesse_crt_fp8 OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${interesse_crt_fp8}")
  message(FATAL_ERROR "mingw-w64's CRT_fp8.o not found (got '${interesse_crt_fp8}')")
endif()
target_link_libraries(interesse PRIVATE "${interesse_crt_fp8}")

option(INTERESSE_WINDOWS_TESTS "Test the Windows program from this machine (objdump, Wine)" OFF)
if(INTERESSE_WINDOWS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
