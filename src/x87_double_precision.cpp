// Compiled into every program on 32-bit x86 Linux, tests included
// (cmake/floating_point.cmake says why it is not part of the core library).
//
// The program's own code computes with SSE2, but the C and C++ runtimes come
// prebuilt for plain i686, and what x87 code they have computes at the x87
// unit's precision, which the C library starts at extended: a product would
// be rounded twice, first to 64 bits and then to 53. The entry no longer
// converts through them (fast_float is compiled with the program), and no
// case left needs this; rounding the x87 unit to double precision before
// main, as Windows does at start-up, keeps any such code rounding as the
// program's own does.

#include <fpu_control.h>

namespace {

__attribute__((constructor)) void round_x87_arithmetic_to_double() {
  fpu_control_t mode = 0;
  _FPU_GETCW(mode);
  mode = static_cast<fpu_control_t>((mode & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(mode);
}

}  // namespace
