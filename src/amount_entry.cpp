#include "amount_entry.hpp"

#include <string_view>

#include "number_conversion.hpp"
#include "number_scanner.hpp"

namespace interesse {

namespace {

// Space, tab, line feed, vertical tab, form feed, carriage return; no byte
// outside ASCII, whatever the locale.
constexpr bool is_white_space(int byte) noexcept {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace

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
