// The program's key wait on POSIX systems: the console hands the wait at
// the terminal what it must deliver before a signal may end the process.

#include "console_streams.hpp"
#include "key_wait.hpp"
#include "key_wait_posix.hpp"

namespace interesse {

namespace {

// What the program wrote after its last flush point (the closing notice, to
// a file or a pipe) would otherwise go out only at the exit, which a signal
// during the wait may never let come.
void deliver_held_output() noexcept { static_cast<void>(cout.flush()); }

}  // namespace

int _getch() noexcept { return platform::wait_for_key(deliver_held_output); }

}  // namespace interesse
