#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amount_entry.hpp"

namespace interesse {

// A fake standard input that hands out its text a line at a time, as a
// terminal does, and then reports its end. It records each read and flags a
// read after the end was reported.
class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::string_view text) {
    while (!text.empty()) {
      const std::size_t line_end = std::min(text.find('\n'), text.size() - 1);
      chunks_.emplace_back(text.substr(0, line_end + 1));
      text.remove_prefix(line_end + 1);
    }
  }

  std::size_t read(std::span<char> into) noexcept override {
    ++reads_;
    EXPECT_FALSE(ended_) << "read again after the end of input";
    if (on_read_) {
      on_read_();
    }
    if (next_chunk_ == chunks_.size()) {
      ended_ = true;
      return 0;
    }
    std::string& chunk = chunks_[next_chunk_];
    const std::size_t n = std::min(chunk.size(), into.size());
    std::copy_n(chunk.begin(), n, into.begin());
    chunk.erase(0, n);
    if (chunk.empty()) {
      ++next_chunk_;
    }
    return n;
  }

  [[nodiscard]] int reads() const noexcept { return reads_; }

  // Called at each read, before it is answered.
  void (*on_read_)() = nullptr;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_chunk_ = 0;
  int reads_ = 0;
  bool ended_ = false;
};

}  // namespace interesse
