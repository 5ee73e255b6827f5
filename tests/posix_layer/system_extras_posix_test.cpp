// wait_until_ready on real descriptors: ppoll where the system has it,
// pselect where it does not (the portable-posix preset builds that here).

#include "system_extras_posix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

namespace interesse::platform {
namespace {

using namespace std::chrono_literals;

constexpr timespec no_time{0, 0};
constexpr timespec long_time{10, 0};

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(ends_.data()), 0); }
  ~Pipe() {
    close_writing();
    ::close(ends_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe(Pipe&&) = delete;
  Pipe& operator=(Pipe&&) = delete;

  [[nodiscard]] int reading() const { return ends_[0]; }
  [[nodiscard]] int writing() const { return ends_[1]; }
  void put(char byte) const { ASSERT_EQ(::write(ends_[1], &byte, 1), 1); }
  void close_writing() {
    if (ends_[1] >= 0) {
      ::close(ends_[1]);
      ends_[1] = -1;
    }
  }

 private:
  std::array<int, 2> ends_{-1, -1};
};

TEST(WaitUntilReadyTest, TellsWhenADescriptorIsReady) {
  Pipe pipe;
  pollfd reading{pipe.reading(), POLLIN, 0};
  EXPECT_EQ(wait_until_ready(&reading, 1, &no_time, nullptr), 0) << "empty, yet ready";

  pipe.put('x');
  EXPECT_EQ(wait_until_ready(&reading, 1, &long_time, nullptr), 1);
  EXPECT_NE(reading.revents & POLLIN, 0);

  pollfd writing{pipe.writing(), POLLOUT, 0};
  EXPECT_EQ(wait_until_ready(&writing, 1, &long_time, nullptr), 1);
  EXPECT_NE(writing.revents & POLLOUT, 0);
}

// A descriptor whose other end has gone is ready: the read that follows
// tells the end. One that is not open at all is reported as such.
TEST(WaitUntilReadyTest, ReportsAnEndedOrClosedDescriptor) {
  Pipe pipe;
  pipe.close_writing();
  pollfd reading{pipe.reading(), POLLIN, 0};
  EXPECT_EQ(wait_until_ready(&reading, 1, &long_time, nullptr), 1);
  EXPECT_NE(reading.revents & (POLLIN | POLLHUP), 0);
  char byte = 0;
  EXPECT_EQ(::read(pipe.reading(), &byte, 1), 0);

  const int closed = ::dup(pipe.reading());
  ASSERT_GE(closed, 0);
  ::close(closed);
  pollfd gone{closed, POLLIN, 0};
  EXPECT_EQ(wait_until_ready(&gone, 1, &long_time, nullptr), 1);
  EXPECT_EQ(gone.revents, POLLNVAL);
}

TEST(WaitUntilReadyTest, WithoutDescriptorsSleepsTheTimeGiven) {
  constexpr timespec moment{0, 20'000'000};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_until_ready(nullptr, 0, &moment, nullptr), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

std::atomic<int> signals_noted{0};
void note(int /*signal*/) { signals_noted.fetch_add(1); }

// The guarantee the key wait rests on: a signal held back until the call,
// and let in by the mask the call sleeps with, ends the sleep at once; it is
// not delivered before the sleep begins and then missed until the time
// limit.
TEST(WaitUntilReadyTest, ASignalHeldBackUntilTheSleepEndsIt) {
  struct sigaction noting {};
  noting.sa_handler = note;
  sigemptyset(&noting.sa_mask);
  struct sigaction found {};
  ASSERT_EQ(sigaction(SIGUSR1, &noting, &found), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t mask_found;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &mask_found), 0);
  signals_noted = 0;
  ASSERT_EQ(raise(SIGUSR1), 0);
  EXPECT_EQ(signals_noted, 0) << "held back, yet delivered";

  Pipe pipe;
  pollfd reading{pipe.reading(), POLLIN, 0};
  const auto start = std::chrono::steady_clock::now();
  const int ready = wait_until_ready(&reading, 1, &long_time, &mask_found);
  const int error = errno;
  const auto slept = std::chrono::steady_clock::now() - start;
  sigprocmask(SIG_SETMASK, &mask_found, nullptr);
  sigaction(SIGUSR1, &found, nullptr);

  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_EQ(signals_noted, 1);
  EXPECT_LT(slept, 5s) << "the signal came before the sleep and was missed";
}

// With RLIMIT_NOFILE at 0 no descriptor may be opened, but the ones open
// still work; ppoll refuses to watch even one of them (EINVAL), so the wait
// must find another way, not fail. Of two descriptors, the one ready is
// told, and only that one.
TEST(WaitUntilReadyTest, WatchesDescriptorsWhenNoneMayBeOpened) {
  Pipe quiet;
  Pipe pipe;
  pipe.put('x');
  rlimit found{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &found), 0);
  const rlimit none{0, found.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::array<pollfd, 2> reading{pollfd{quiet.reading(), POLLIN, 0},
                                pollfd{pipe.reading(), POLLIN, 0}};
  const int ready = wait_until_ready(reading.data(), reading.size(), &long_time, nullptr);
  const int error = errno;
  setrlimit(RLIMIT_NOFILE, &found);
  EXPECT_EQ(ready, 1) << "failed with errno " << error;
  EXPECT_EQ(reading[0].revents, 0);
  EXPECT_NE(reading[1].revents & POLLIN, 0);
}

#if INTERESSE_HAVE_SIGNALFD
// The numbers the C library keeps for itself, which its own sigaddset and
// (glibc's) sigprocmask leave out: add_signal and change_signal_mask hold
// them back all the same, one sent then waits in the kernel, and the watch
// is readable while it does. Only Linux has such numbers, and a watch.
TEST(SignalMaskTest, HoldsBackTheNumbersTheCLibraryKeeps) {
  std::vector<int> kept;
  for_each_signal_the_c_library_keeps([&kept](int signal) { kept.push_back(signal); });
  if (kept.empty()) {
    GTEST_SKIP() << "the build knows of no such numbers";
  }
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kept) {
    add_signal(held, signal);
  }
  sigset_t found;
  ASSERT_EQ(change_signal_mask(SIG_BLOCK, &held, &found), 0);
  const int watch = open_signal_watch(held);
  const int signal = kept.back();
  ASSERT_EQ(::kill(::getpid(), signal), 0);
  sigset_t now;
  change_signal_mask(SIG_BLOCK, nullptr, &now);
  sigset_t pending;
  sigpending(&pending);
  pollfd watched{watch, POLLIN, 0};
  const int ready = watch < 0 ? -1 : wait_until_ready(&watched, 1, &no_time, nullptr);
  // Taken from the kernel, so that letting the set in again ends nothing.
  const timespec at_once{0, 0};
  const int taken = sigtimedwait(&held, nullptr, &at_once);
  ::close(watch);
  change_signal_mask(SIG_SETMASK, &found, nullptr);

  for (const int number : kept) {
    EXPECT_EQ(sigismember(&now, number), 1) << "signal " << number << " not held back";
  }
  EXPECT_EQ(sigismember(&pending, signal), 1);
  EXPECT_GE(watch, 0) << "no watch: errno " << errno;
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(taken, signal);
}
#endif

}  // namespace
}  // namespace interesse::platform
