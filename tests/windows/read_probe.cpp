// Shows what the program's reads of standard input deliver: every byte read,
// printable ones as they are and the others as their decimal code in angle
// brackets, then a line end. Reads go through a buffer of a few bytes, so
// that a line end split across two reads is seen too.

#include <array>
#include <charconv>
#include <string_view>

#include "standard_io.hpp"

namespace {

void show_byte(unsigned char byte) {
  if (byte >= ' ' && byte <= '~' && byte != '<') {
    const char printable = static_cast<char>(byte);
    static_cast<void>(interesse::platform::write_standard_output({&printable, 1}));
    return;
  }
  std::array<char, 8> code{'<'};
  char* const end = std::to_chars(code.data() + 1, code.data() + code.size() - 1, byte).ptr;
  *end = '>';
  static_cast<void>(interesse::platform::write_standard_output(
      {code.data(), static_cast<std::size_t>(end + 1 - code.data())}));
}

}  // namespace

int main() {
  constexpr std::size_t small_reads = 3;
  std::array<char, small_reads> chunk{};
  for (std::size_t got = interesse::platform::read_standard_input(chunk); got > 0;
       got = interesse::platform::read_standard_input(chunk)) {
    for (std::size_t i = 0; i < got; ++i) {
      show_byte(static_cast<unsigned char>(chunk[i]));
    }
  }
  static_cast<void>(interesse::platform::write_standard_output("\n"));
  return 0;
}
