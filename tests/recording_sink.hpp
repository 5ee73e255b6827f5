#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console_output.hpp"

namespace interesse {

// The fake standard output: records what it took and each flush, and fails
// on request.
class RecordingSink final : public ByteSink {
 public:
  std::size_t put(std::string_view chars) noexcept override {
    puts_.emplace_back(chars);
    return refuse_puts_ ? 0 : chars.size();
  }
  bool flush() noexcept override {
    puts_.emplace_back("<flush>");
    ++flushes_;
    return !fail_flushes_;
  }

  [[nodiscard]] int flushes() const noexcept { return flushes_; }

  // Everything handed over, flushes shown as "<flush>".
  [[nodiscard]] std::string record() const {
    std::string all;
    for (const std::string& p : puts_) {
      all += p;
    }
    return all;
  }

  bool refuse_puts_ = false;
  bool fail_flushes_ = false;

 private:
  std::vector<std::string> puts_;
  int flushes_ = 0;
};

}  // namespace interesse
