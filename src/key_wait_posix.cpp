#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "key_wait.hpp"
#include "posix_io.hpp"

namespace interesse {

namespace {

// Every byte goes to the program as typed: no line editing, no echo, no
// signal keys (Ctrl-C is a key like any other), no flow control.
termios raw_mode(termios mode) noexcept {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace

int _getch() noexcept {
  // open() is declared variadic for its optional mode, which is not passed here.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return no_key;
  }
  int key = no_key;
  termios saved{};
  if (::tcgetattr(terminal, &saved) == 0) {
    const termios raw = raw_mode(saved);
    // TCSAFLUSH drops what was typed before the wait: it is not the key.
    if (::tcsetattr(terminal, TCSAFLUSH, &raw) == 0) {
      // One read takes all the bytes of one key (an arrow key sends several).
      std::array<char, 32> bytes{};
      const std::size_t got = platform::read_available(terminal, bytes);
      if (got > 0) {
        key = static_cast<unsigned char>(bytes[0]);
      }
      // Flushing again drops whatever of the key the read left behind, so
      // none of it reaches the shell.
      static_cast<void>(::tcsetattr(terminal, TCSAFLUSH, &saved));
    }
  }
  static_cast<void>(::close(terminal));
  return key;
}

}  // namespace interesse
