#pragma once

// The fakes for the two seams under the console streams: a scripted standard
// input and a recording standard output. The unit tests, the fuzzer and the
// cut check all use these, so they carry no test framework.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amount_entry.hpp"
#include "console_output.hpp"
#include "pending_input.hpp"

namespace interesse::testing_support {

// The fake standard output: records what it took, with each flush shown as
// "<flush>", and fails on request.
class RecordingSink final : public ByteSink {
 public:
  std::size_t put(std::string_view chars) noexcept override {
    record_ += chars;
    return refuses_puts ? 0 : chars.size();
  }
  bool flush() noexcept override {
    record_ += "<flush>";
    ++flushes_;
    return !fails_flushes;
  }

  [[nodiscard]] int flushes() const noexcept { return flushes_; }
  [[nodiscard]] const std::string& record() const noexcept { return record_; }

  bool refuses_puts = false;
  bool fails_flushes = false;

 private:
  std::string record_;
  int flushes_ = 0;
};

// How the fake standard input hands out its text.
struct ReadPace {
  std::size_t most_bytes = std::numeric_limits<std::size_t>::max();  // a read
  bool stops_at_line_end = true;                                     // as a terminal's read does
};

// The fake standard input: hands out its text at the given pace and then
// reports its end. It counts reads, and reads after the end was reported,
// which no entry may make; when it watches the output, it also notes how many
// flushes the output had taken at each read.
class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::string_view text, ReadPace pace = {}) : text_(text), pace_(pace) {}

  void watch(const RecordingSink& output) noexcept { watched_ = &output; }

  std::size_t read(std::span<char> into) noexcept override {
    ++reads_;
    if (ended_) {
      ++reads_after_end_;
    }
    if (watched_ != nullptr) {
      flushes_at_reads_.push_back(watched_->flushes());
    }
    std::size_t size = std::min({pace_.most_bytes, into.size(), text_.size() - taken_});
    if (pace_.stops_at_line_end) {
      const std::size_t line_end = text_.find('\n', taken_);
      if (line_end != std::string::npos) {
        size = std::min(size, line_end + 1 - taken_);
      }
    }
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(taken_), size, into.begin());
    taken_ += size;
    ended_ = size == 0;
    return size;
  }

  [[nodiscard]] int reads() const noexcept { return reads_; }
  [[nodiscard]] int reads_after_end() const noexcept { return reads_after_end_; }
  // The watched output's flush count at each read, in order.
  [[nodiscard]] const std::vector<int>& flushes_at_reads() const noexcept {
    return flushes_at_reads_;
  }

 private:
  std::string text_;
  std::size_t taken_ = 0;
  ReadPace pace_;
  const RecordingSink* watched_ = nullptr;
  std::vector<int> flushes_at_reads_;
  int reads_ = 0;
  int reads_after_end_ = 0;
  bool ended_ = false;
};

// Consumes the pending input to its end and returns it.
inline std::string drain(PendingInput& pending) {
  std::string rest;
  for (int byte = pending.peek(); byte != PendingInput::end_of_input; byte = pending.peek()) {
    rest += static_cast<char>(byte);
    pending.consume();
  }
  return rest;
}

// Standard input and output as the dialogue has them, over the two fakes:
// the input stream tied to the output stream, and the input watching the
// output's flushes.
struct FakeConsole {
  explicit FakeConsole(std::string_view input, ReadPace pace = {}) : source(input, pace) {
    source.watch(sink);
  }
  ~FakeConsole() = default;
  // The streams refer to the fakes beside them.
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;
  FakeConsole(FakeConsole&&) = delete;
  FakeConsole& operator=(FakeConsole&&) = delete;

  // Consumes what no entry has, to the end of the input, and returns it.
  std::string rest_of_input() { return drain(in.pending()); }

  RecordingSink sink;
  ScriptedSource source;
  OutputStream out{sink};
  InputStream in{source, out};
};

}  // namespace interesse::testing_support
