# The x87 policy: how 32-bit x86 builds give the same bits as every other
# processor. docs/processors.md lists all the processor differences.
#
# The program's own code. 32-bit x86 code computes on the x87 unit by
# default, in extended precision, so each double step is rounded twice and
# some results differ in the last digit shown. There every target computes
# with SSE2 instead, in true double precision, as on x86-64; the program then
# needs a processor with SSE2 (Pentium 4, Athlon 64 or later). src/amount.hpp
# stops any build whose arithmetic still has excess precision.
#
# The C and C++ runtimes. They come prebuilt for plain i686, and what x87
# code they have computes at whatever precision the x87 unit is set to. The
# entry no longer converts through them (fast_float is compiled with the
# program's own code, with SSE2), and no case left needs it, but any such
# code must still round as the program does, so the x87 unit rounds to
# double precision from start-up:
# - on Windows, the runtime's start-up reset does it once CRT_fp8.o is linked
#   in: the reset is then msvcrt's _fpreset, the platform default of double
#   precision; mingw-w64's own reset would leave extended precision.
# - on Linux, src/x87_double_precision.cpp does it in a constructor that runs
#   before main. It is an INTERFACE source of the core library, compiled into
#   each program that links the core, tests included, and not a source of the
#   core itself: nothing refers to an object that holds only a constructor,
#   so the linker would never take it out of the static archive, and the
#   constructor would silently never run.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#ifndef __i386__
#error not 32-bit x86
#endif
int main() { return 0; }
]=] INTERESSE_TARGET_IS_X86_32)

if(INTERESSE_TARGET_IS_X86_32)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# The start-up rounding, for the core library and the program once they exist.
function(interesse_round_x87_to_double_at_start core program)
  if(WIN32)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_fp8.o
                    OUTPUT_VARIABLE crt_fp8 OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${crt_fp8}")
      message(FATAL_ERROR "mingw-w64's CRT_fp8.o not found (got '${crt_fp8}')")
    endif()
    target_link_libraries(${program} PRIVATE "${crt_fp8}")
  elseif(INTERESSE_TARGET_IS_X86_32)
    target_sources(${core} INTERFACE ${PROJECT_SOURCE_DIR}/src/x87_double_precision.cpp)
  endif()
endfunction()
