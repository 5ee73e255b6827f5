#include "amount_entry.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "amount.hpp"

namespace interesse {

int PendingInput::peek() noexcept {
  if (given_back_count_ > 0) {
    return static_cast<unsigned char>(given_back_[0]);
  }
  if (next_ == filled_) {
    if (source_ended_) {
      return end_of_input;
    }
    next_ = 0;
    filled_ = source_->read(buffer_);
    if (filled_ == 0) {
      source_ended_ = true;
      return end_of_input;
    }
  }
  return static_cast<unsigned char>(buffer_[next_]);
}

void PendingInput::consume() noexcept {
  if (given_back_count_ > 0) {
    given_back_[0] = given_back_[1];
    --given_back_count_;
  } else if (next_ < filled_) {
    ++next_;
  }
}

void PendingInput::give_back(std::string_view bytes) noexcept {
  // The bound holds by the number form; the checks after NumberForm prove it
  // when the program is compiled.
  std::copy_backward(given_back_.begin(), given_back_.begin() + given_back_count_,
                     given_back_.begin() + given_back_count_ + bytes.size());
  std::copy(bytes.begin(), bytes.end(), given_back_.begin());
  given_back_count_ += bytes.size();
}

namespace {

// Space, tab, line feed, vertical tab, form feed, carriage return; no byte
// outside ASCII, whatever the locale.
constexpr bool is_white_space(int byte) noexcept {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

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

// Why a scan stopped taking bytes.
enum class ScanStop {
  // The next byte cannot continue the number; it stays pending.
  byte_outside_form,
  // The text reached its longest length; the next byte stays pending.
  length_limit,
  // The input ended; nothing is pending.
  input_ended,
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

// The bytes one scan took, and why the scan stopped.
struct ScannedText {
  std::array<char, max_number_text> bytes{};
  std::size_t size = 0;
  std::size_t exponent_mark_at = max_number_text;  // none taken
  NumberForm form;
  ScanStop stop = ScanStop::byte_outside_form;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes.data(), size}; }
  [[nodiscard]] bool has_exponent_mark() const noexcept { return exponent_mark_at < size; }
  [[nodiscard]] bool has_mantissa_digit() const noexcept {
    return has_exponent_mark() || form.digit_seen;
  }
  // An exponent mark, maybe with its sign, and no digit after it.
  [[nodiscard]] bool has_bare_exponent() const noexcept {
    return has_exponent_mark() && !form.digit_seen;
  }
};

// Takes bytes greedily while the number form allows them, looking at the byte
// after each one taken (and so waiting for it). The byte that ends the scan
// stays pending.
ScannedText scan_number_text(PendingInput& pending) noexcept {
  ScannedText text;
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
    if (!text.form.takes(byte)) {
      text.stop = ScanStop::byte_outside_form;
      break;
    }
    if (byte == 'e' || byte == 'E') {
      text.exponent_mark_at = text.size;
    }
    text.form.take(byte);
    text.bytes[text.size++] = static_cast<char>(byte);
    pending.consume();
  }
  return text;
}

// Whether a number text outside the double range is too large rather than
// too small: it is when its leading non-zero digit stands for 10^1 or more.
// Such a text always has a non-zero digit, since zero is in range.
bool is_beyond_largest_double(std::string_view text) noexcept {
  constexpr std::int64_t saturation = 1'000'000;  // far beyond any double
  const std::size_t mark = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, mark);
  const auto point = static_cast<std::int64_t>(std::min(mantissa.find('.'), mantissa.size()));
  const auto leading = static_cast<std::int64_t>(mantissa.find_first_of("123456789"));
  std::int64_t order = leading < point ? point - leading - 1 : point - leading;
  std::string_view exponent = text.substr(std::min(mark + 1, text.size()));
  const bool negative_exponent = !exponent.empty() && exponent.front() == '-';
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
    exponent.remove_prefix(1);
  }
  std::int64_t exponent_value = 0;
  for (const char digit : exponent) {
    exponent_value = std::min(exponent_value * 10 + (digit - '0'), saturation);
  }
  order += negative_exponent ? -exponent_value : exponent_value;
  return order > 0;
}

double double_from_text(std::string_view number_text) noexcept {
  // from_chars takes no plus sign.
  std::string_view text = number_text;
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  assert(end == text.data() + text.size());
  static_cast<void>(end);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here; the entry gives what strtod
    // gives: an infinity or a zero with the sign of the text.
    value = is_beyond_largest_double(text) ? std::numeric_limits<double>::infinity() : 0.0;
    if (text.front() == '-') {
      value = -value;
    }
  }
  return value;
}

}  // namespace

float amount_from_text(std::string_view number_text) noexcept {
  return to_amount(double_from_text(number_text));
}

bool InputStream::skip_white_space() noexcept {
  for (;;) {
    const int byte = pending_.peek();
    if (byte == PendingInput::end_of_input) {
      return false;
    }
    if (!is_white_space(byte)) {
      return true;
    }
    pending_.consume();
  }
}

InputStream& InputStream::operator>>(float& amount) noexcept {
  if (!good()) {
    failed_ = true;
    return *this;
  }
  tie_->flush();
  if (!skip_white_space()) {
    end_of_input_ = true;
    failed_ = true;
    return *this;
  }
  const ScannedText text = scan_number_text(pending_);
  end_of_input_ = text.stop == ScanStop::input_ended;
  if (!text.has_mantissa_digit()) {
    // Nothing that could be a number: leave the input as it was.
    pending_.give_back(text.view());
    failed_ = true;
    return *this;
  }
  std::string_view number = text.view();
  if (text.has_bare_exponent()) {
    pending_.give_back(number.substr(text.exponent_mark_at));
    number = number.substr(0, text.exponent_mark_at);
  }
  amount = amount_from_text(number);
  return *this;
}

}  // namespace interesse
