#pragma once

namespace interesse {

// What _getch returns when there is no keyboard to read a key from.
inline constexpr int no_key = -1;

// Waits for one key pressed on the console keyboard and returns its code.
// It reads the terminal itself, never standard input, so input left unread
// there does not end the wait; the key is not echoed and needs no Enter.
// Without a keyboard to read (no controlling terminal, no console) it
// returns no_key at once; if the terminal hangs up during the wait, it
// returns no_key then.
int _getch() noexcept;  // NOLINT(bugprone-reserved-identifier): the runtime's own name

}  // namespace interesse
