#include "standard_io_posix.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace interesse::platform {
namespace {

// Scripted system calls: each call takes the next step of a script; a
// negative step fails with that errno.
struct Script {
  std::vector<int> steps{};
  std::size_t next = 0;
  int polls = 0;
  std::string written{};
  // What each poll fails with, in turn; once they are used up, polls succeed.
  std::vector<int> poll_errors{};
  // Each call in order: "poll", "poll fails", "sleep".
  std::vector<std::string> waits{};
};
Script script;

void play(std::vector<int> steps, std::vector<int> poll_errors = {}) {
  script = Script{.steps = std::move(steps), .poll_errors = std::move(poll_errors)};
}

int next_step() { return script.steps[script.next++]; }

ssize_t scripted_read(int /*fd*/, void* into, std::size_t size) {
  const int step = next_step();
  if (step < 0) {
    errno = -step;
    return -1;
  }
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

int scripted_wait(pollfd* /*fds*/, nfds_t /*count*/, const timespec* time_limit,
                  const sigset_t* /*sleep_mask*/) {
  EXPECT_EQ(time_limit, nullptr);
  ++script.polls;
  if (static_cast<std::size_t>(script.polls) <= script.poll_errors.size()) {
    errno = script.poll_errors[static_cast<std::size_t>(script.polls) - 1];
    script.waits.emplace_back("poll fails");
    return -1;
  }
  script.waits.emplace_back("poll");
  return 1;
}

int scripted_nanosleep(const timespec* time, timespec* /*left*/) {
  EXPECT_GT(time->tv_sec * 1'000'000'000L + time->tv_nsec, 0L);
  script.waits.emplace_back("sleep");
  return 0;
}

constexpr StandardIoCalls scripted{scripted_read, scripted_write, scripted_wait,
                                   scripted_nanosleep};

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
  // Two bytes taken, an interruption, three more, a full pipe, and then room
  // for more than the five left.
  play({2, -EINTR, 3, -EAGAIN, 10});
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

using Waits = std::vector<std::string>;

// The wait for a descriptor can fail for reasons that say nothing about it
// (ENOMEM under memory pressure, EINVAL where nothing can watch it); a
// non-blocking descriptor that is not ready must then still be waited on
// asleep, not tried again at once in a busy loop. An interrupted wait is
// simply retried.
TEST(PosixIoTest, SleepsBeforeTryingAgainWhenPollCannotWait) {
  play({-EAGAIN, -EAGAIN, 4}, {EINVAL, ENOMEM});
  char buffer[8];
  EXPECT_EQ(read_available(0, buffer, scripted), 4U);
  EXPECT_EQ(script.waits, (Waits{"poll fails", "sleep", "poll fails", "sleep"}));

  play({-EAGAIN, 3}, {EINVAL});
  EXPECT_TRUE(write_all(1, "abc", scripted));
  EXPECT_EQ(script.waits, (Waits{"poll fails", "sleep"}));

  play({-EAGAIN, 3}, {EINTR});
  EXPECT_TRUE(write_all(1, "abc", scripted));
  EXPECT_EQ(script.waits, (Waits{"poll fails", "poll"}));
}

}  // namespace
}  // namespace interesse::platform
