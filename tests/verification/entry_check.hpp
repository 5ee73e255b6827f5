#pragma once

// Two amount entries in a row over a scripted standard input, checked against
// a plain model of the entry rules written here from scratch, with MPFR for
// the value. Shared by the fuzzer and by the check of the 349-byte cut.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_fakes.hpp"
#include "mpfr_conversion.hpp"

namespace verification {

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

// Whether every read from the `first` one on saw at least `flushes` flushes.
inline bool reads_saw_flushes(const interesse::testing_support::ScriptedSource& source,
                              std::size_t first, int flushes) {
  const std::vector<int>& seen = source.flushes_at_reads();
  return std::all_of(seen.begin() + static_cast<std::ptrdiff_t>(first), seen.end(),
                     [flushes](int at_read) { return at_read >= flushes; });
}

// Runs two entries over the input, read `chunk` bytes at a time, and returns
// a description of the first difference from the model; empty when none.
inline std::string check_two_entries(std::string_view input, std::size_t chunk,
                                     MpfrConversion& mpfr) {
  interesse::testing_support::FakeConsole console(
      input, {.most_bytes = chunk, .stops_at_line_end = false});
  interesse::InputStream& in = console.in;
  EntryModel model(input);

  for (int entry = 1; entry <= 2; ++entry) {
    // A NaN with a payload of its own: no entry ever stores a NaN.
    const std::uint32_t untouched = 0x7fc0'dea0U + static_cast<std::uint32_t>(entry);
    auto amount = std::bit_cast<float>(untouched);
    const bool was_good = in.good();
    const int flushes_before = console.sink.flushes();
    const int reads_before = console.source.reads();

    in >> amount;
    const std::optional<std::string> stored = model.entry();

    const std::string where = "entry " + std::to_string(entry) + ": ";
    if (was_good && console.sink.flushes() != flushes_before + 1) {
      return where + "did not flush its tied output exactly once";
    }
    if (!was_good &&
        (console.sink.flushes() != flushes_before || console.source.reads() != reads_before)) {
      return where + "flushed or read although the stream was not good";
    }
    if (!reads_saw_flushes(console.source, static_cast<std::size_t>(reads_before),
                           flushes_before + 1)) {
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
  // Draining what is left may not read past the end either.
  const std::string left = console.rest_of_input();
  if (console.source.reads_after_end() != 0) {
    return "read again after the input had ended";
  }
  if (left != model.pending) {
    return "left pending " + std::to_string(left.size()) + " bytes, expected " +
           std::to_string(model.pending.size()) + " (\"" + left.substr(0, 40) + "\" vs \"" +
           model.pending.substr(0, 40) + "\")";
  }
  return {};
}

}  // namespace verification
