#include "number_scanner.hpp"

namespace interesse {

namespace {

constexpr bool is_digit(int byte) noexcept { return byte >= '0' && byte <= '9'; }

// What the number form still allows after the bytes taken so far.
struct NumberForm {
  bool sign_may_come = true;
  bool point_may_come = true;
  bool exponent_may_come = true;
  // Digits of the mantissa, or after an exponent mark those of the exponent.
  bool digit_seen = false;

  [[nodiscard]] constexpr bool takes(int byte) const noexcept {
    if (is_digit(byte)) {
      return true;
    }
    switch (byte) {
      case '+':
      case '-':
        // Only first, or right after the exponent mark.
        return sign_may_come;
      case '.':
        // At most one point, and none in the exponent.
        return point_may_come;
      case 'e':
      case 'E':
        // An exponent needs a mantissa digit before it, and comes once.
        return exponent_may_come && digit_seen;
      default:
        return false;
    }
  }

  constexpr void take(int byte) noexcept {
    if (is_digit(byte)) {
      sign_may_come = false;
      digit_seen = true;
    } else if (byte == '.') {
      point_may_come = false;
      sign_may_come = false;
    } else if (byte == 'e' || byte == 'E') {
      point_may_come = false;
      exponent_may_come = false;
      sign_may_come = true;
      digit_seen = false;
    } else {
      sign_may_come = false;
    }
  }
};

// The most bytes a scan can take from `start` on without taking a digit: the
// most that an entry may have to give back. Goes through every run of such
// bytes a generation at a time; each byte taken rules itself out afterwards,
// so the generations soon end.
constexpr std::size_t longest_run_without_digit(NumberForm start) noexcept {
  constexpr std::size_t most_forms = 64;
  std::array<NumberForm, most_forms> generation{start};
  std::size_t forms = 1;
  std::size_t longest = 0;
  for (;;) {
    std::array<NumberForm, most_forms> next{};
    std::size_t next_forms = 0;
    for (std::size_t i = 0; i < forms; ++i) {
      for (const char byte : {'+', '-', '.', 'e', 'E'}) {
        if (generation.at(i).takes(byte)) {
          NumberForm taken = generation.at(i);
          taken.take(byte);
          next.at(next_forms++) = taken;
        }
      }
    }
    if (next_forms == 0) {
      return longest;
    }
    ++longest;
    generation = next;
    forms = next_forms;
  }
}

constexpr NumberForm after_an_exponent_mark() noexcept {
  NumberForm form;
  form.take('1');
  form.take('e');
  return form;
}

// An entry gives back either all it took, when that holds no digit, or a bare
// exponent: the mark and what follows it without a digit. Either fits.
static_assert(longest_run_without_digit(NumberForm{}) <= PendingInput::max_given_back);
static_assert(1 + longest_run_without_digit(after_an_exponent_mark()) <=
              PendingInput::max_given_back);
// Bytes given back by an entry that succeeded start with the exponent mark,
// which no number starts with: the next entry takes none of them and gives
// back nothing, so given-back bytes never pile up beyond the bound.
static_assert(!NumberForm{}.takes('e') && !NumberForm{}.takes('E'));

}  // namespace

ScannedText scan_number_text(PendingInput& pending) noexcept {
  ScannedText text;
  NumberForm form;
  for (;;) {
    const int byte = pending.peek();
    if (byte == PendingInput::end_of_input) {
      text.stop = ScanStop::input_ended;
      break;
    }
    if (text.size == max_number_text) {
      text.stop = ScanStop::length_limit;
      break;
    }
    if (!form.takes(byte)) {
      text.stop = ScanStop::byte_outside_form;
      break;
    }
    if (byte == 'e' || byte == 'E') {
      text.exponent_mark_at = text.size;
    }
    form.take(byte);
    text.bytes[text.size++] = static_cast<char>(byte);
    pending.consume();
  }
  text.digit_in_last_part = form.digit_seen;
  return text;
}

}  // namespace interesse
