// The program's key wait at a pseudo-terminal, for what a signal does to it
// on the build that runs here: every signal by its number, signals while
// the rest of a key is on its way, and a pseudo-terminal's master side
// given to the program as standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "case_names.hpp"
#include "child_process.hpp"
#include "dialogue_texts.hpp"
#include "pty_session.hpp"
#include "pty_test_fixture.hpp"
#include "terminal_settings.hpp"
#include "tmux_terminal.hpp"

namespace interesse::terminal_testing {
namespace {

namespace dialogue = testing_support::dialogue;
using testing_support::CaseName;
using testing_support::PrintTo;

// What a signal sent during the wait does, as docs/terminal.md promises it.
enum class Outcome {
  ends_with_the_settings_back,
  // Left to its default action, or beyond what the build catches.
  ends_with_the_terminal_raw,
  stops_with_the_settings_back,
  // SIGSTOP, which nothing can see: the wait goes on once continued.
  stops_with_the_terminal_raw,
  waits_on,
};

// By the signal's number on Linux (x86, ARM, RISC-V and most others), not by
// the C library's names: glibc and musl start their SIGRTMIN at different
// numbers and keep the ones below it for themselves.
Outcome promised_for(int number) {
  constexpr bool real_time_ones_caught = INTERESSE_HAVE_REALTIME_SIGNALS != 0;
  constexpr bool kept_ones_held = real_time_ones_caught && INTERESSE_HAVE_SIGNALFD != 0;
  constexpr int first_real_time = 32;
  const int sigrtmin = SIGRTMIN;  // a call into the C library
  if (number >= first_real_time) {
    const bool handled = number < sigrtmin ? kept_ones_held : real_time_ones_caught;
    return handled ? Outcome::ends_with_the_settings_back : Outcome::ends_with_the_terminal_raw;
  }
  switch (number) {
    case 4:   // SIGILL
    case 5:   // SIGTRAP
    case 6:   // SIGABRT
    case 7:   // SIGBUS
    case 8:   // SIGFPE
    case 11:  // SIGSEGV
    case 31:  // SIGSYS
    case 9:   // SIGKILL
      return Outcome::ends_with_the_terminal_raw;
    case 16:  // SIGSTKFLT
      return INTERESSE_HAVE_SIGSTKFLT ? Outcome::ends_with_the_settings_back
                                      : Outcome::ends_with_the_terminal_raw;
    case 30:  // SIGPWR
      return INTERESSE_HAVE_SIGPWR ? Outcome::ends_with_the_settings_back
                                   : Outcome::ends_with_the_terminal_raw;
    case 13:  // SIGPIPE and SIGXFSZ: standard output ignores them from the start
    case 25:
    case 17:  // SIGCHLD, SIGCONT, SIGURG and SIGWINCH do nothing to a running process
    case 18:
    case 23:
    case 28:
      return Outcome::waits_on;
    case 19:  // SIGSTOP
      return Outcome::stops_with_the_terminal_raw;
    case 20:  // SIGTSTP, SIGTTIN, SIGTTOU
    case 21:
    case 22:
      return Outcome::stops_with_the_settings_back;
    default:  // SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
              // SIGXCPU, SIGVTALRM, SIGPROF, SIGIO
      return Outcome::ends_with_the_settings_back;
  }
}

// A build with AddressSanitizer has its handlers for SIGSEGV, SIGBUS and
// SIGFPE, which the wait leaves in place as it leaves the default action:
// they end the program with the sanitizer's report and exit status.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_handles_faults = true;
#elif defined(__has_feature)
constexpr bool sanitizer_handles_faults = __has_feature(address_sanitizer);
#else
constexpr bool sanitizer_handles_faults = false;
#endif

bool ended_by(const testing_support::ChildEnd& end, int number) {
  const bool sanitizers_fault = number == SIGSEGV || number == SIGBUS || number == SIGFPE;
  if (sanitizer_handles_faults && sanitizers_fault) {
    return end.exit_status > 0;
  }
  return end.signal == number;
}

class SignalByNumberTest : public PtyTest, public ::testing::WithParamInterface<int> {
 protected:
  // A key ends the wait, which has waited on raw, with exit status 0.
  void expect_a_key_to_end_it(PtySession& session) {
    ASSERT_TRUE(becomes_raw(session)) << "not raw while it waits on";
    EXPECT_FALSE(session.end_within(settle_time)) << "the wait ended by itself";
    session.type("q");
    expect_clean_end(session, 0);
  }
};

TEST_P(SignalByNumberTest, DoesWhatTheDocsPromiseForIt) {
  static_assert(SIGTSTP == 20 && SIGUSR1 == 10, "the numbers below are Linux's usual ones");
  const int number = GetParam();
  PtySession session;
  session.start(job());
  ASSERT_TRUE(becomes_raw(session));
  ASSERT_EQ(kill(session.program(), number), 0);
  switch (promised_for(number)) {
    case Outcome::ends_with_the_settings_back:
      expect_clean_end(session, number);
      break;
    case Outcome::ends_with_the_terminal_raw: {
      const auto end = session.end_within(ending_time);
      ASSERT_TRUE(end) << "the program did not end";
      EXPECT_TRUE(ended_by(*end, number))
          << "signal " << end->signal << ", exit status " << end->exit_status;
      EXPECT_TRUE(is_raw(settings_of(session.device())));
      break;
    }
    case Outcome::stops_with_the_settings_back:
    case Outcome::stops_with_the_terminal_raw: {
      ASSERT_TRUE(eventually([&] { return process_state(session.program()) == 'T'; }));
      const bool raw = is_raw(settings_of(session.device()));
      EXPECT_EQ(raw, promised_for(number) == Outcome::stops_with_the_terminal_raw);
      if (!raw) {
        EXPECT_EQ(settings_now(session), settings_text(session.settings_before()));
      }
      ASSERT_EQ(kill(session.program(), SIGCONT), 0);
      expect_a_key_to_end_it(session);
      break;
    }
    case Outcome::waits_on:
      expect_a_key_to_end_it(session);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, SignalByNumberTest, ::testing::Range(1, 65),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return "Signal" + std::to_string(case_info.param);
                         });

// The bytes waiting at a terminal for whoever reads it next, as a shell
// would read them once the program has ended: taken without line editing,
// and the settings put back.
std::string unread_at(const std::string& device) {
  const int terminal = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) {
    ADD_FAILURE() << "cannot open " << device;
    return {};
  }
  termios before{};
  tcgetattr(terminal, &before);
  termios bytes_as_they_are = before;
  bytes_as_they_are.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  bytes_as_they_are.c_cc[VMIN] = 0;
  bytes_as_they_are.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &bytes_as_they_are);
  std::array<char, 256> bytes{};
  const ssize_t got = read(terminal, bytes.data(), bytes.size());
  tcsetattr(terminal, TCSANOW, &before);
  close(terminal);
  return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : std::string();
}

// How many bytes wait to be read at a terminal in raw mode.
int waiting_at(const std::string& device) {
  const int terminal = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int waiting = -1;
  if (terminal >= 0) {
    ioctl(terminal, FIONREAD, &waiting);
    close(terminal);
  }
  return waiting;
}

struct RestOfAKeyCase {
  const char* name;
  std::string first;
  std::string rest;
  std::vector<int> signals;
};

class RestOfAKeyTest : public PtyTest, public ::testing::WithParamInterface<RestOfAKeyCase> {};

// A key whose bytes come apart (over a slow link), and signals that do not
// end the program while its rest is on its way: the wait goes on waiting
// for the rest, takes the key whole and ends cleanly, and no byte of it is
// left for the shell. Cut short by the signal, the wait took the key as it
// was, and its rest reached the next reader.
TEST_P(RestOfAKeyTest, LeavesNoByteOfItForTheShell) {
  PtySession session;
  session.start(job());
  ASSERT_TRUE(becomes_raw(session));
  session.type(GetParam().first);
  // The wait has read the key's first bytes and waits for the rest.
  ASSERT_TRUE(eventually([&] { return waiting_at(session.device()) == 0; }, ending_time, 1ms));
  std::this_thread::sleep_for(10ms);
  for (const int signal : GetParam().signals) {
    ASSERT_EQ(kill(session.program(), signal), 0);
  }
  std::this_thread::sleep_for(30ms);
  session.type(GetParam().rest);
  expect_clean_end(session, 0);
  EXPECT_EQ(unread_at(session.device()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RestOfAKeyTest,
    ::testing::Values(RestOfAKeyCase{"PoundWithAResumption", "\xc2", "\xa3", {SIGCONT}},
                      RestOfAKeyCase{"UpWithAStopAndAResumption", "\x1b[", "A", {SIGTSTP, SIGCONT}},
                      RestOfAKeyCase{
                          "UpWithASigttouAndAResumption", "\x1b", "[A", {SIGTTOU, SIGCONT}}),
    CaseName());

// A pseudo-terminal pair of this process's: its master side for the
// program's standard input, its other side for writing what the master
// reads.
class OtherTerminal {
 public:
  OtherTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    std::array<char, 64> name{};
    EXPECT_EQ(ptsname_r(master_, name.data(), name.size()), 0);
    other_side_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(other_side_, 0);
  }
  ~OtherTerminal() {
    close(master_);
    close(other_side_);
  }
  OtherTerminal(const OtherTerminal&) = delete;
  OtherTerminal& operator=(const OtherTerminal&) = delete;
  OtherTerminal(OtherTerminal&&) = delete;
  OtherTerminal& operator=(OtherTerminal&&) = delete;

  [[nodiscard]] int master() const { return master_; }
  // Written on the other side, read on the master side.
  void write_for_the_master(const std::string& text) const {
    ASSERT_EQ(write(other_side_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int master_ = -1;
  int other_side_ = -1;
};

// Standard input is another pseudo-terminal's master side (a harness feeds
// the answers through it), and with no descriptor to spare /dev/tty cannot
// be opened. The master answers tcgetpgrp for its other side, but it is not
// our terminal: the wait goes to standard error, the controlling terminal,
// and goes raw there; what the other terminal writes is no key.
TEST_F(PtyTest, APtyMasterAsStandardInputIsNotTheTerminal) {
  OtherTerminal answers;
  PtySession session;
  session.start(
      {.program = program, .output = session.device(), .input_descriptor = answers.master()});
  ASSERT_TRUE(session.shows(std::string(dialogue::capital_prompt)));
  rlimit usual{};
  ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, nullptr, &usual), 0);
  const rlimit none{0, usual.rlim_max};
  ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, &none, nullptr), 0);
  answers.write_for_the_master("1000\n5\n");
  ASSERT_TRUE(becomes_raw(session)) << "the wait is not at the controlling terminal";
  answers.write_for_the_master("x");
  EXPECT_FALSE(session.end_within(settle_time)) << "the other terminal's output ended the wait";
  ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, &usual, nullptr), 0);
  session.type("q");
  expect_clean_end(session, 0);
}

// The same without a controlling terminal at all (a service, or setsid),
// and /dev/tty out of reach for want of a descriptor: there is no keyboard,
// and the run ends at once. The limit comes once the program has started
// (a dynamically linked build needs descriptors to load its libraries) and
// waits for its answers.
TEST(PtyMasterTest, WithoutAControllingTerminalTheRunEndsAtOnce) {
  OtherTerminal answers;
  const int master = answers.master();
  testing_support::ChildCommand command{.arguments = {program},
                                        .environment = {{"ASAN_OPTIONS=detect_leaks=0"}},
                                        .prepare = [master] {
                                          setsid();
                                          dup2(master, STDIN_FILENO);
                                          const int nowhere = open("/dev/null", O_WRONLY);
                                          dup2(nowhere, STDOUT_FILENO);
                                          dup2(nowhere, STDERR_FILENO);
                                          close(nowhere);
                                        }};
  const pid_t child = testing_support::start_child(command);
  ASSERT_TRUE(eventually([child] { return process_state(child) == 'S'; }));
  const rlimit three{3, 3};
  ASSERT_EQ(prlimit(child, RLIMIT_NOFILE, &three, nullptr), 0);
  answers.write_for_the_master("1000\n5\n");
  const testing_support::ChildEnd end = testing_support::wait_for_child(child, 5s);
  EXPECT_NE(end.signal, SIGKILL) << "the wait waited at the master";
  EXPECT_EQ(end.exit_status, 0);
}

}  // namespace
}  // namespace interesse::terminal_testing
