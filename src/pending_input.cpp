/*
 * Serves input a byte at a time, given-back bytes first, then the buffer, which is refilled only
 * once it is used up.
 */
#include "pending_input.hpp"

#include <algorithm>

namespace interesse {

int PendingInput::peek() noexcept {
  if (given_back_count_ > 0) {
    // Where char is signed, byte 0xFF would otherwise come out as -1, the value of end_of_input.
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
    // One move is enough, since at most two bytes are held.
    given_back_[0] = given_back_[1];
    --given_back_count_;
  } else if (next_ < filled_) {
    ++next_;
  }
}

void PendingInput::give_back(std::string_view bytes) noexcept {
  // The bound holds by the number form; src/number_scanner.cpp proves it when
  // the program is compiled.
  std::copy_backward(given_back_.begin(), given_back_.begin() + given_back_count_,
                     given_back_.begin() + given_back_count_ + bytes.size());
  // The bytes already held have moved up: "-" given back before a held "." leaves "-.".
  std::copy(bytes.begin(), bytes.end(), given_back_.begin());
  given_back_count_ += bytes.size();
}

}  // namespace interesse
