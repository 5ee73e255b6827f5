# Double arithmetic that gives the same bits on every processor. 32-bit x86
# code computes on the x87 unit by default, in extended precision, so each
# double step is rounded twice and some results differ in the last digit
# shown. There every target computes with SSE2 instead, in true double
# precision, as on x86-64; the program then needs a processor with SSE2
# (Pentium 4, Athlon 64 or later). src/amount.hpp stops any build whose
# arithmetic still has excess precision.
#
# The prebuilt C++ runtime keeps some x87 code; it runs with the x87 unit
# rounding to double, set at start-up: on Windows by the runtime's own reset
# (cmake/windows.cmake), on Linux by src/x87_double_precision.cpp
# (src/CMakeLists.txt).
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
