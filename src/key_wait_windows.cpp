// The key wait is the runtime's own _getch. It reads the console's keyboard
// whatever standard input is, and without a console (a detached or a service
// process) it returns at once with -1, the same as no_key.

#include <conio.h>

#include "key_wait.hpp"

namespace interesse {

int _getch() noexcept { return ::_getch(); }

}  // namespace interesse
