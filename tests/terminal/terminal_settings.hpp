#pragma once

#include <termios.h>

#include <sstream>
#include <string>

namespace interesse::terminal_testing {

// Every field of a terminal's settings as one line, in the spirit of
// `stty -g`: equal texts mean equal settings.
inline std::string settings_text(const termios& mode) {
  std::ostringstream text;
  text << std::hex << mode.c_iflag << ':' << mode.c_oflag << ':' << mode.c_cflag << ':'
       << mode.c_lflag << ':' << static_cast<unsigned>(mode.c_line);
  for (const cc_t c : mode.c_cc) {
    text << ':' << static_cast<unsigned>(c);
  }
  text << ':' << cfgetispeed(&mode) << ':' << cfgetospeed(&mode);
  return text.str();
}

}  // namespace interesse::terminal_testing
