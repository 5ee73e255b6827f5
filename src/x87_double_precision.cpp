// Compiled into every program on 32-bit x86 Linux, tests included
// (cmake/floating_point.cmake says why it is not part of the core library).
//
// The program's own code computes with SSE2, but the C++ runtime comes
// prebuilt for plain i686, and its decimal conversion still multiplies on the
// x87 unit in places. The C library starts that unit at extended precision,
// so such a product is rounded twice, first to 64 bits and then to 53, and
// some texts become the double next to the right one (5.6991550162962e25
// would then show 5.69915e+25). Rounding the x87 unit to double precision
// before main, as Windows does at start-up, gives the products of x86-64.

#include <fpu_control.h>

namespace {

__attribute__((constructor)) void round_x87_arithmetic_to_double() {
  fpu_control_t mode = 0;
  _FPU_GETCW(mode);
  mode = static_cast<fpu_control_t>((mode & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(mode);
}

}  // namespace
