#pragma once

// Two amount entries in a row over a scripted standard input, checked against
// a plain model of the entry rules written here from scratch, with MPFR for
// the value. Shared by the fuzzer and by the check of the 349-byte cut.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "amount_entry.hpp"
#include "console_output.hpp"
#include "mpfr_conversion.hpp"

namespace verification {

// A console output that takes everything and counts its flushes.
class CountingOutput final : public interesse::ByteSink {
 public:
  std::size_t put(std::string_view chars) noexcept override { return chars.size(); }
  bool flush() noexcept override {
    ++flushes;
    return true;
  }

  std::size_t flushes = 0;
};

// Hands out a fixed input in reads of at most `chunk` bytes and records the
// reads that the entry rules forbid: any read after the input has ended, and
// any read before the entry under way has flushed its tied output.
class ScriptedInput final : public interesse::ByteSource {
 public:
  ScriptedInput(std::string_view bytes, std::size_t chunk, const CountingOutput& tie) noexcept
      : rest_(bytes), chunk_(chunk), tie_(&tie) {}

  std::size_t read(std::span<char> into) noexcept override {
    ++reads;
    if (ended_) {
      ++reads_after_end;
    }
    if (tie_->flushes < flushes_required) {
      ++reads_before_flush;
    }
    const std::size_t size = std::min({chunk_, into.size(), rest_.size()});
    std::copy_n(rest_.begin(), size, into.begin());
    rest_.remove_prefix(size);
    ended_ = size == 0;
    return size;
  }

  std::size_t reads = 0;
  std::size_t reads_after_end = 0;
  std::size_t reads_before_flush = 0;
  // The flush count that a read needs to have seen.
  std::size_t flushes_required = 0;

 private:
  std::string_view rest_;
  std::size_t chunk_;
  const CountingOutput* tie_;
  bool ended_ = false;
};

// The entry rules over the whole input held as one string: what is pending,
// the two flags, and the number text each entry converts.
class EntryModel {
 public:
  explicit EntryModel(std::string_view input) : pending(input) {}

  // One entry; the number text it stores, if it stores one.
  std::optional<std::string> entry() {
    if (end_of_input || failure) {
      failure = true;
      return std::nullopt;
    }
    const std::size_t start = pending.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos) {
      pending.clear();
      end_of_input = failure = true;
      return std::nullopt;
    }
    pending.erase(0, start);

    // The longest prefix of the form: sign, digits and at most one point,
    // then, after at least one digit, an exponent mark, a sign and digits.
    std::size_t size = 0;
    if (is_sign(at(size))) {
      ++size;
    }
    bool point = false;
    bool mantissa_digit = false;
    for (;; ++size) {
      if (is_digit(at(size))) {
        mantissa_digit = true;
      } else if (at(size) == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    std::size_t mark = std::string::npos;
    if (mantissa_digit && (at(size) == 'e' || at(size) == 'E')) {
      mark = size++;
      if (is_sign(at(size))) {
        ++size;
      }
      while (is_digit(at(size))) {
        ++size;
      }
    }
    // The scan stops after the 349th byte, and notes the end of input when it
    // looked past the last byte.
    size = std::min<std::size_t>(size, 349);
    const bool end_noted = size == pending.size();
    std::string text = pending.substr(0, size);

    if (!std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(mark, size)),
                     is_digit)) {
      // Everything taken is given back.
      failure = true;
      end_of_input = end_noted;
      return std::nullopt;
    }
    if (mark < size &&
        !std::any_of(text.begin() + static_cast<std::ptrdiff_t>(mark), text.end(), is_digit)) {
      text.resize(mark);  // the mark and its sign are given back
    }
    pending.erase(0, text.size());
    end_of_input = end_noted;
    return text;
  }

  std::string pending;
  bool end_of_input = false;
  bool failure = false;

 private:
  static bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }
  static bool is_sign(int byte) { return byte == '+' || byte == '-'; }
  // The byte at position i of the pending input, or -1 past its end.
  [[nodiscard]] int at(std::size_t i) const {
    return i < pending.size() ? static_cast<unsigned char>(pending[i]) : -1;
  }
};

// Runs two entries over the input, read `chunk` bytes at a time, and returns
// a description of the first difference from the model; empty when none.
inline std::string check_two_entries(std::string_view input, std::size_t chunk,
                                     MpfrConversion& mpfr) {
  CountingOutput console;
  ScriptedInput source(input, chunk, console);
  interesse::OutputStream out(console);
  interesse::InputStream in(source, out);
  EntryModel model(input);

  for (int entry = 1; entry <= 2; ++entry) {
    // A NaN with a payload of its own: no entry ever stores a NaN.
    const std::uint32_t untouched = 0x7fc0'dea0U + static_cast<std::uint32_t>(entry);
    auto amount = std::bit_cast<float>(untouched);
    const bool was_good = in.good();
    const std::size_t flushes_before = console.flushes;
    const std::size_t reads_before = source.reads;
    source.flushes_required = flushes_before + 1;

    in >> amount;
    const std::optional<std::string> stored = model.entry();

    const std::string where = "entry " + std::to_string(entry) + ": ";
    if (was_good && console.flushes != flushes_before + 1) {
      return where + "did not flush its tied output exactly once";
    }
    if (!was_good && (console.flushes != flushes_before || source.reads != reads_before)) {
      return where + "flushed or read although the stream was not good";
    }
    if (source.reads_before_flush != 0) {
      return where + "read before flushing its tied output";
    }
    const auto ours = std::bit_cast<std::uint32_t>(amount);
    if (!stored && ours != untouched) {
      return where + "stored although no number was read";
    }
    if (stored) {
      const auto expected = std::bit_cast<std::uint32_t>(mpfr.amount(*stored));
      if (ours != expected) {
        std::array<char, 128> values{};
        std::snprintf(values.data(), values.size(), "ours 0x%08x, MPFR 0x%08x",
                      static_cast<unsigned>(ours), static_cast<unsigned>(expected));
        return where + "text \"" + *stored + "\": " + values.data();
      }
    }
    if (in.eof() != model.end_of_input || in.fail() != model.failure) {
      return where + "flags eof " + std::to_string(in.eof()) + " fail " +
             std::to_string(in.fail()) + ", expected eof " + std::to_string(model.end_of_input) +
             " fail " + std::to_string(model.failure);
    }
  }
  if (source.reads_after_end != 0) {
    return "read again after the input had ended";
  }
  std::string left;
  interesse::PendingInput& unread = in.pending();
  for (int byte = unread.peek(); byte != interesse::PendingInput::end_of_input;
       byte = unread.peek()) {
    left += static_cast<char>(byte);
    unread.consume();
  }
  if (left != model.pending) {
    return "left pending " + std::to_string(left.size()) + " bytes, expected " +
           std::to_string(model.pending.size()) + " (\"" + left.substr(0, 40) + "\" vs \"" +
           model.pending.substr(0, 40) + "\")";
  }
  return {};
}

}  // namespace verification
