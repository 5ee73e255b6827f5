#include "console_output.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "amount.hpp"

namespace interesse {

namespace {

constexpr int significant_digits = 6;

char* copy_text(std::string_view text, char* out) noexcept {
  return std::copy(text.begin(), text.end(), out);
}

}  // namespace

AmountText::AmountText(float amount) noexcept {
  const auto exact = static_cast<double>(amount);  // widening is exact
  char* out = chars_.data();
  char* const end = out + chars_.size();
  // The sign is written by hand so that -0 and a NaN with its sign bit set
  // keep their "-".
  if (has_sign_bit(amount)) {
    *out++ = '-';
  }
  const double magnitude = std::fabs(exact);
  if (std::isinf(magnitude)) {
    out = copy_text("Infinity", out);
  } else if (std::isnan(magnitude)) {
    out = copy_text("NaN", out);
  } else {
    // "%.6g" rounding from the exact binary value, locale-free; the longest
    // results ("1.23457e+06", "0.000123457") take 11 characters.
    out = std::to_chars(out, end, magnitude, std::chars_format::general, significant_digits).ptr;
  }
  size_ = static_cast<std::size_t>(out - chars_.data());
}

OutputStream& OutputStream::operator<<(const char* text) noexcept {
  write(text != nullptr ? std::string_view(text) : std::string_view("(null)"));
  return *this;
}

OutputStream& OutputStream::operator<<(float amount) noexcept {
  if (!bad_) {
    write(AmountText(amount).view());
  }
  return *this;
}

void OutputStream::write(std::string_view chars) noexcept {
  if (bad_) {
    return;
  }
  if (sink_->put(chars) != chars.size()) {
    bad_ = true;
  }
}

void OutputStream::put_line_end() noexcept { static_cast<void>(sink_->put("\n")); }

OutputStream& OutputStream::flush() noexcept {
  if (!sink_->flush()) {
    bad_ = true;
  }
  return *this;
}

OutputStream& endl(OutputStream& out) noexcept {
  out.put_line_end();
  return out.flush();
}

OutputStream& flush(OutputStream& out) noexcept { return out.flush(); }

}  // namespace interesse
