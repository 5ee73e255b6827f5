/*
 * Drives read_available and write_all through a table of scripted system calls instead of the real
 * ones. play sets the script, each read or write takes one step from it, and the polls and written
 * bytes are kept in the shared script for the test to check. play has to come before the call
 * under test, as it also resets those results.
 */
#include "posix_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace interesse::platform {
namespace {

// Scripted system calls: each call takes the next step of a script; a
// negative step fails with that errno.
struct Script {
  std::vector<int> steps;
  std::size_t next = 0;
  int polls = 0;
  std::string written;
};
Script script;

void play(std::vector<int> steps) { script = Script{std::move(steps), 0, 0, ""}; }

// A script needs one step for each read or write it is to serve; polls take none.
int next_step() { return script.steps[script.next++]; }

ssize_t scripted_read(int /*fd*/, void* into, std::size_t size) {
  const int step = next_step();
  if (step < 0) {
    errno = -step;
    return -1;
  }
  // At most size bytes are copied but the step itself is returned, so a read step has to fit the
  // caller's buffer.
  std::string(static_cast<std::size_t>(step), 'x').copy(static_cast<char*>(into), size);
  return step;
}

ssize_t scripted_write(int /*fd*/, const void* from, std::size_t size) {
  const int step = next_step();
  if (step < 0) {
    errno = -step;
    return -1;
  }
  const auto taken = std::min(static_cast<std::size_t>(step), size);
  script.written.append(static_cast<const char*>(from), taken);
  return static_cast<ssize_t>(taken);
}

int scripted_poll(pollfd* /*fds*/, nfds_t /*count*/, int /*timeout*/) {
  ++script.polls;
  return 1;
}

constexpr PosixCalls scripted{scripted_read, scripted_write, scripted_poll};

TEST(PosixIoTest, ReadRetriesWhenInterruptedAndWaitsWhenNonBlocking) {
  play({-EINTR, -EAGAIN, -EINTR, 3});
  char buffer[8];
  EXPECT_EQ(read_available(0, buffer, scripted), 3U);
  EXPECT_EQ(script.polls, 1);
}

TEST(PosixIoTest, ReadTakesAnErrorAsTheEndOfInput) {
  for (const int error : {EBADF, EIO, EISDIR}) {
    play({-error});
    char buffer[8];
    EXPECT_EQ(read_available(0, buffer, scripted), 0U) << error;
  }
}

TEST(PosixIoTest, WriteGoesOnAfterShortAndInterruptedWrites) {
  // The steps take "ab", then "cde", then the five bytes left, as the 10 is cut to what was
  // offered.
  play({2, -EINTR, 0 + 3, -EAGAIN, 10});
  EXPECT_TRUE(write_all(1, "abcdefghij", scripted));
  EXPECT_EQ(script.written, "abcdefghij");
  EXPECT_EQ(script.polls, 1);
}

TEST(PosixIoTest, WriteFailsOnAnErrorOrWhenNothingIsTaken) {
  for (const int step : {-EPIPE, -ENOSPC, -EBADF, 0}) {
    play({1, step});
    EXPECT_FALSE(write_all(1, "abc", scripted)) << step;
  }
}

}  // namespace
}  // namespace interesse::platform
