#pragma once

#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// Waits for one key on the controlling terminal and returns the code of its
// first byte, or no_key when there is no terminal or it hangs up. The
// terminal is /dev/tty or, when that cannot be opened, a standard descriptor
// that is the controlling terminal.
//
// The terminal is raw only during the wait and gets back the settings it had
// on every way out. Keys typed before the wait are dropped, and so is
// whatever the key leaves unread, so none of it reaches the next reader.
// While another process group has the terminal, its settings are that
// group's and are not touched: the wait reads as any background read does,
// so it is stopped by SIGTTIN, or ends when that is ignored.
//
// deliver_output is what the caller must deliver before a signal may end
// the process: what is still held for standard output. It is called first,
// so that nothing the program wrote is lost whatever ends the process
// later. Every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGTERM, SIGUSR1, the real-time signals...) gives the terminal
// back and then ends the process by the same signal, also when it comes
// together with the key or right after it; a stop request (SIGTSTP,
// SIGTTIN, SIGTTOU) gives it back and stops the process, and the wait goes
// on raw once it is continued. Signals that were ignored or held back when
// the wait began stay so. docs/terminal.md has the table by number.
int wait_for_key(void (*deliver_output)(), const TerminalCalls& calls = terminal_calls) noexcept;

}  // namespace interesse::platform
