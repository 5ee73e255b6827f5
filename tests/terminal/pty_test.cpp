// The program's key wait at a pseudo-terminal driven from the test itself,
// for what a tmux pane cannot show: a terminal whose output is suspended, a
// session leader that exits while the terminal stays open, starved limits.
// The program answers from a file and writes to a file; only the key wait
// uses the terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_names.hpp"
#include "dialogue_texts.hpp"
#include "pty_session.hpp"
#include "pty_test_fixture.hpp"
#include "terminal_settings.hpp"
#include "tmux_terminal.hpp"

namespace interesse::terminal_testing {
namespace {

namespace dialogue = testing_support::dialogue;
using testing_support::BoolCaseNames;
using testing_support::CaseName;
using testing_support::PrintTo;

// Output suspended at the terminal (Ctrl-S, or tcflow) while another process
// is blocked writing to it: that writer holds the terminal's write lock until
// output resumes. Setting the terminal so that it first waits for output to
// drain (TCSAFLUSH) waits for that lock, and a signal then turns the wait
// into a loop in the kernel that not even SIGKILL ends. The key wait must
// neither hang there nor spin: it goes raw, and a key or a signal ends it
// with the settings given back.
class SuspendedOutputTest : public PtyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SuspendedOutputTest, NeitherHangsNorSpinsTheWait) {
  const bool by_signal = GetParam();
  PtySession session;
  const int terminal = open(session.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(tcflow(terminal, TCOOFF), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Blocks while output is suspended; how it ends does not matter.
    const bool written = write(terminal, "blocked writer\r\n", 16) == 16;
    _exit(written ? 0 : 1);
  }
  const bool writer_blocked = eventually([&] { return process_state(writer) == 'S'; });
  session.start(job());

  const bool raw = becomes_raw(session);
  if (raw) {
    if (by_signal) {
      kill(session.program(), SIGTERM);
    } else {
      session.type("q");
    }
  }
  const auto end = session.end_within(ending_time);
  // Whatever happened, output resumes, so that the writer and a program
  // caught in the kernel can go on and be ended.
  tcflow(terminal, TCOON);
  waitpid(writer, nullptr, 0);
  const std::string after = settings_now(session);
  close(terminal);

  ASSERT_TRUE(writer_blocked);
  ASSERT_TRUE(raw) << "the wait did not go raw";
  ASSERT_TRUE(end) << "the wait did not end";
  if (by_signal) {
    EXPECT_EQ(end->signal, SIGTERM);
  } else {
    EXPECT_EQ(end->exit_status, 0);
  }
  EXPECT_EQ(after, settings_text(session.settings_before())) << "terminal settings changed";
}

INSTANTIATE_TEST_SUITE_P(EndedBy, SuspendedOutputTest, ::testing::Bool(),
                         BoolCaseNames("Signal", "Key"));

// With no descriptor to spare /dev/tty cannot be opened, and the wait looks
// for a standard descriptor that is the terminal. Standard output opened
// for writing only on the terminal (prlimit --nofile=0:0 ./interesse < file
// > /dev/tty) gives no key.
class NoDescriptorToSpareTest : public PtyTest {
 protected:
  // Starts the job with its answers from a FIFO and its output at the
  // terminal, and lowers its RLIMIT_NOFILE to 0 once it asks for the
  // capital, before it gets its answers.
  void start_with_no_descriptor_to_spare(PtySession& session, PtyJob job) {
    ASSERT_EQ(mkfifo(file("answers").c_str(), 0600), 0);
    job.input = file("answers");
    session.start(job);
    std::ofstream answers(file("answers"));
    ASSERT_TRUE(session.shows(std::string(dialogue::capital_prompt)));
    ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, nullptr, &usual_), 0);
    const rlimit none{0, usual_.rlim_max};
    ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, &none, nullptr), 0);
    answers << "1000\n5\n" << std::flush;
  }

  // The limit back, so that the sanitizers' checks at exit can open the
  // files they read.
  void give_the_limit_back(const PtySession& session) const {
    ASSERT_EQ(prlimit(session.program(), RLIMIT_NOFILE, &usual_, nullptr), 0);
  }

  rlimit usual_{};
};

// Standard error is the terminal and can be read: the wait is there, asleep
// (RLIMIT_NOFILE 0 keeps ppoll from watching it; pselect stands in), and a
// key or a signal ends it.
class NoDescriptorToSpareEndTest : public NoDescriptorToSpareTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(NoDescriptorToSpareEndTest, WaitsAtAStandardDescriptorThatCanBeRead) {
  const bool by_signal = GetParam();
  PtySession session;
  start_with_no_descriptor_to_spare(session, {.program = program, .output = session.device()});
  ASSERT_TRUE(becomes_raw(session));
  EXPECT_FALSE(session.end_within(settle_time)) << "the wait ended by itself";
  EXPECT_LT(cpu_time_of(session.program()), settle_time) << "the wait does not sleep";
  if (by_signal) {
    ASSERT_EQ(kill(session.program(), SIGTERM), 0);
  } else {
    give_the_limit_back(session);
    session.type("q");
  }
  expect_clean_end(session, by_signal ? SIGTERM : 0);
}

INSTANTIATE_TEST_SUITE_P(EndedBy, NoDescriptorToSpareEndTest, ::testing::Bool(),
                         BoolCaseNames("Signal", "Key"));

// The terminal can only be written: there is no keyboard to read, and the
// run ends at once without touching the terminal. It ends with no
// descriptor to spare, where a sanitizer build's leak check at exit cannot
// read what it needs: that check is left out.
TEST_F(NoDescriptorToSpareTest, TakesATerminalOpenedForWritingOnlyForNoKeyboard) {
  PtySession session;
  start_with_no_descriptor_to_spare(session, {.program = program,
                                              .output = session.device(),
                                              .error = file("errors"),
                                              .environment = {"ASAN_OPTIONS=detect_leaks=0"}});
  expect_clean_end(session, 0);
}

// With standard output to a file, what the program wrote after its last
// line end (the closing notice) is in the file while the wait goes on, not
// held for the exit: an ending signal, a second one, or one that comes
// before the handlers are in place, cannot lose it.
TEST_F(PtyTest, OutputIsDeliveredBeforeTheWait) {
  PtySession session;
  session.start(job());
  ASSERT_TRUE(becomes_raw(session));
  EXPECT_TRUE(
      read_file(file("output"))
          .ends_with("1050" + std::string(17, '\n') + std::string(dialogue::closing_notice)));
  session.type("q");
  expect_clean_end(session, 0);
}

// Run at a terminal with every standard stream a file (interesse < answers
// > result 2> log), the program still waits for its key there: the wait
// reads the terminal itself, not standard input, and needs no standard
// descriptor to find it. (With standard error left at the terminal, a wait
// that did not open the terminal would find it there.)
TEST_F(PtyTest, WaitsAtTheTerminalWithEveryStandardStreamAFile) {
  PtySession session;
  PtyJob started = job();
  started.error = file("errors");
  session.start(started);
  ASSERT_TRUE(becomes_raw(session)) << "the wait did not go raw";
  EXPECT_FALSE(session.end_within(settle_time)) << "the wait ended by itself";
  session.type("q");
  expect_clean_end(session, 0);
}

// A job stopped by the wait itself, by a stop request sent with kill
// (SIGTSTP, SIGTTIN or SIGTTOU) or at its read from the background
// (SIGTTIN), and then sent SIGTERM: like any stopped process it stays
// stopped, the kernel holding the signal, until it is continued (a shell's
// kill %1 continues it too); then the signal ends it. The terminal has its
// settings back meanwhile: a SIGTTIN or SIGTTOU sent to the waiting job used
// to stop it with the terminal raw.
struct StoppedCase {
  const char* name;
  int stop_request;  // sent during the wait; 0: started in the background
};

class StoppedAtTheWaitTest : public PtyTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedAtTheWaitTest, EndsByAKillOnceContinued) {
  const int stop_request = GetParam().stop_request;
  PtySession session;
  PtyJob started = job();
  started.background = stop_request == 0;
  session.start(started);
  if (stop_request != 0) {
    ASSERT_TRUE(becomes_raw(session));
    ASSERT_EQ(kill(session.program(), stop_request), 0);
  }
  ASSERT_TRUE(eventually([&] { return process_state(session.program()) == 'T'; }));
  EXPECT_EQ(settings_now(session), settings_text(session.settings_before()));
  ASSERT_EQ(kill(session.program(), SIGTERM), 0);
  EXPECT_FALSE(session.end_within(settle_time)) << "a stopped process ended";
  ASSERT_EQ(kill(session.program(), SIGCONT), 0);
  expect_clean_end(session, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedAtTheWaitTest,
                         ::testing::Values(StoppedCase{"ByAStopRequest", SIGTSTP},
                                           StoppedCase{"BySigttinSent", SIGTTIN},
                                           StoppedCase{"BySigttouSent", SIGTTOU},
                                           StoppedCase{"AtItsReadFromTheBackground", 0}),
                         CaseName());

// A stop request and a resumption close together (kill -TSTP, then
// kill -CONT): the program must wait on, not stay stopped, wherever the
// SIGCONT lands. The program and this test run on two processors, runs a
// millisecond apart, as a shell's kill on a machine with two does.
//
// As soon as the settings are back, 0 to 29 µs after, a microsecond later
// at each run: when the wait sent itself the stop only after giving the
// settings back (0d22338), a SIGCONT that had not reached its handler by
// then was dropped by that stop, within a few runs.
//
// 0 to 99 µs after the request, where the program wakes: when the request
// was let in to its handler, which sends the stop again (09f769f), a
// SIGCONT between the handler's look and its kill was dropped, within a few
// dozen runs (docs/terminal.md has the figures). Where nothing can watch
// held-back signals, that gap remains, and the case is skipped.
struct ResumptionCase {
  const char* name;
  bool once_the_settings_are_back;  // else after the request
  int latest_us;
};

class ResumptionTest : public PtyTest, public ::testing::WithParamInterface<ResumptionCase> {};

TEST_P(ResumptionTest, NeverLeavesTheProgramStopped) {
  if (!GetParam().once_the_settings_are_back && !INTERESSE_HAVE_SIGNALFD) {
    GTEST_SKIP() << "nothing can watch held-back signals: the handler's gap remains";
  }
  constexpr int runs = 1000;
  constexpr auto between_runs = 1ms;
  constexpr auto often = 100us;
  PtySession session;
  session.start(job());
  const OnTwoProcessors apart(session.program());
  const int terminal = open(session.device().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  const auto raw = [terminal] {
    termios mode{};
    return tcgetattr(terminal, &mode) == 0 && is_raw(mode);
  };
  const auto waiting = [&] { return raw() && process_state(session.program()) == 'S'; };
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(runs));
    ASSERT_TRUE(eventually(waiting, ending_time, often)) << "the program does not wait";
    std::this_thread::sleep_for(between_runs);
    ASSERT_EQ(kill(session.program(), SIGTSTP), 0);
    if (GetParam().once_the_settings_are_back) {
      ASSERT_TRUE(eventually([&] { return !raw(); }, ending_time, 0us)) << "the settings stay raw";
    }
    const auto resumption =
        std::chrono::steady_clock::now() + std::chrono::microseconds(run % GetParam().latest_us);
    while (std::chrono::steady_clock::now() < resumption) {
    }
    ASSERT_EQ(kill(session.program(), SIGCONT), 0);
    if (!eventually(waiting, settle_time, often)) {
      ASSERT_NE(process_state(session.program()), 'T') << "left stopped";
    }
  }
  close(terminal);
  session.type("q");
  expect_clean_end(session, 0);
}

INSTANTIATE_TEST_SUITE_P(StopRequests, ResumptionTest,
                         ::testing::Values(ResumptionCase{"AsSoonAsTheSettingsAreBack", true, 30},
                                           ResumptionCase{"SoonAfterTheRequest", false, 100}),
                         CaseName());

// Stopped by SIGSTOP, which the wait cannot see, sent thirty real-time
// signals and then continued: the kernel lets them all in at once. Each
// handler holds the other caught signals back, so they run one after
// another, and the program ends by the first of them, SIGRTMIN, with the
// settings back. Handlers that held nothing back nested on the alternate
// stack until it overflowed, and the kernel ended the program by SIGSEGV
// with the terminal raw.
TEST_F(PtyTest, ABurstLetInAtOnceEndsTheWaitWithTheSettingsBack) {
  if constexpr (!INTERESSE_HAVE_REALTIME_SIGNALS) {
    GTEST_SKIP() << "the build does not catch the real-time signals";
  }
  constexpr int signals = 30;
  PtySession session;
  session.start(job());
  ASSERT_TRUE(becomes_raw(session));
  ASSERT_EQ(kill(session.program(), SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_state(session.program()) == 'T'; }));
  for (int signal = SIGRTMIN; signal < SIGRTMIN + signals; ++signal) {
    ASSERT_EQ(kill(session.program(), signal), 0);
  }
  ASSERT_EQ(kill(session.program(), SIGCONT), 0);
  expect_clean_end(session, SIGRTMIN);
}

// With a small stack limit (ulimit -s 20 or so), a signal handler's frame
// may find no room below what the wait uses, and the kernel would end the
// program by SIGSEGV with the terminal raw. A run looks for the smallest
// limit, in pages, at which the program reaches the wait at all, which
// leaves the least room, and sends a signal there: it must end the program
// by that signal, with the settings given back. How much room is left
// depends on where the stack happens to start (address space layout
// randomisation): without a stack of the handlers' own about every other
// run dies, so the test makes sixteen runs. At the very edge the system
// may have no room to tell the wait a signal's disposition; the wait then
// does not go raw, and the run looks at the next limit.
TEST_F(PtyTest, ASignalEndsTheWaitUnderTheSmallestStackLimit) {
  constexpr int runs = 16;
  constexpr rlim_t page = 4096;
  constexpr rlim_t largest = 1024 * 1024;
  for (int run = 0; run < runs; ++run) {
    bool waited = false;
    for (rlim_t limit = 2 * page; limit <= largest && !waited; limit += page) {
      PtySession session;
      PtyJob started = job();
      started.stack_limit = limit;
      session.start(started);
      // Asleep in the wait, or ended: by SIGSEGV, before the wait or in it.
      ASSERT_TRUE(eventually([&] {
        const char state = process_state(session.program());
        return state == 'Z' || state == '\0' ||
               (state == 'S' && is_raw(settings_of(session.device())));
      }));
      const char state = process_state(session.program());
      waited = state != 'Z' && state != '\0';
      if (!waited) {
        continue;  // too small to reach the wait at all
      }
      ASSERT_EQ(kill(session.program(), SIGTERM), 0);
      SCOPED_TRACE("run " + std::to_string(run) + ", RLIMIT_STACK " + std::to_string(limit));
      expect_clean_end(session, SIGTERM);
      if (HasFailure()) {
        return;
      }
    }
    ASSERT_TRUE(waited) << "the program did not reach the wait with any stack limit up to "
                        << largest;
  }
}

// At the very edge of a small stack limit the wait must not go raw unless
// the stack holds all it does once raw. It went raw with room enough for
// what it had done before, and then its sleep, or its wait for the rest of
// a key, met the limit: the kernel ended it by SIGSEGV with the terminal
// raw, in a band of some 200 bytes just before the least room at which it
// reached the wait at all. With address space layout randomisation off the
// stack starts at the same place at every run, and an environment variable
// of growing length moves it down in steps of 16 bytes. The test finds the
// edge (the limit one page above the smallest at which the program reaches
// the wait, then the most padding at which it still does) and walks the
// last kilobyte before it and a little past it. At each step the program
// either ends before the terminal goes raw (by SIGSEGV, with the settings
// as they were) or waits, and then takes an Escape key alone, waiting for
// the rest of it, and ends with exit status 0. No run may end with the
// terminal raw.
class StackEdgeTest : public PtyTest {
 protected:
  // Starts the program at the limit with `padding` bytes of environment,
  // and tells whether it reaches the wait: asleep there with the terminal
  // raw, rather than ended.
  bool reaches_the_wait(PtySession& session, rlim_t limit, std::size_t padding) const {
    PtyJob started = job();
    started.stack_limit = limit;
    started.fixed_addresses = true;
    started.environment = {"PADDING=" + std::string(padding, 'x')};
    session.start(started);
    const auto ended_or_waiting = [&] {
      const char state = process_state(session.program());
      return state == 'Z' || state == '\0' ||
             (state == 'S' && is_raw(settings_of(session.device())));
    };
    EXPECT_TRUE(eventually(ended_or_waiting, ending_time, 1ms));
    const char state = process_state(session.program());
    return state != 'Z' && state != '\0';
  }

  bool reaches_the_wait(rlim_t limit, std::size_t padding) const {
    PtySession session;
    return reaches_the_wait(session, limit, padding);
  }
};

TEST_F(StackEdgeTest, NoRunEndsWithTheTerminalRaw) {
  const int personality_before = personality(0xffffffff);
  if (personality(static_cast<unsigned long>(personality_before) | ADDR_NO_RANDOMIZE) == -1) {
    GTEST_SKIP() << "address space layout randomisation cannot be turned off here";
  }
  personality(static_cast<unsigned long>(personality_before));
  constexpr rlim_t page = 4096;
  constexpr rlim_t largest = 1024 * 1024;
  constexpr std::size_t coarse_step = 256;
  constexpr std::size_t step = 16;
  constexpr std::size_t before_the_edge = 1024;
  constexpr std::size_t past_the_edge = 256;

  rlim_t limit = 2 * page;
  while (limit <= largest && !reaches_the_wait(limit, 0)) {
    limit += page;
  }
  ASSERT_LE(limit, largest) << "the program did not reach the wait with any stack limit";
  limit += page;
  std::optional<std::size_t> edge;
  for (std::size_t padding = 0; padding <= 2 * page; padding += coarse_step) {
    if (reaches_the_wait(limit, padding)) {
      edge = padding;
    }
  }
  ASSERT_TRUE(edge) << "RLIMIT_STACK " << limit;
  ASSERT_LT(*edge, 2 * page) << "no edge within two pages of padding";
  // The edge lies between the last padding that reached the wait and the
  // next coarse step.
  const std::size_t first = *edge > before_the_edge ? *edge - before_the_edge : 0;
  const std::size_t last = *edge + coarse_step + past_the_edge;
  int waited = 0;
  for (std::size_t padding = first; padding <= last && !HasFailure(); padding += step) {
    SCOPED_TRACE("RLIMIT_STACK " + std::to_string(limit) + ", padding " + std::to_string(padding));
    PtySession session;
    const bool at_the_wait = reaches_the_wait(session, limit, padding);
    if (at_the_wait) {
      ++waited;
      session.type("\x1b");
    }
    const auto end = session.end_within(ending_time);
    ASSERT_TRUE(end) << "the program did not end";
    EXPECT_EQ(settings_now(session), settings_text(session.settings_before()))
        << "ended with the terminal raw";
    if (at_the_wait) {
      EXPECT_EQ(end->exit_status, 0);
    }
  }
  // The walk saw both sides of the edge.
  EXPECT_GT(waited, 0);
  EXPECT_LT(waited, static_cast<int>((last - first) / step + 1));
}

// The session leader exits while the terminal stays open (a pty harness or
// an expect script does this; a tmux pane closes instead): the terminal is
// no longer anyone's controlling terminal, and the kernel sends SIGHUP to
// its foreground process group. The settings the wait found go back
// through the descriptor it holds, whether SIGHUP ends the program or,
// ignored (nohup), a key ends the wait later.
class LeaderGoneTest : public PtyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LeaderGoneTest, GivesTheSettingsBackInTheForeground) {
  const bool hang_up_ignored = GetParam();
  PtySession session;
  PtyJob started = job();
  started.hang_up_ignored = hang_up_ignored;
  session.start(started);
  ASSERT_TRUE(becomes_raw(session));
  session.end_leader();
  if (hang_up_ignored) {
    EXPECT_FALSE(session.end_within(settle_time)) << "the wait ended by itself";
    session.type("q");
  }
  expect_clean_end(session, hang_up_ignored ? 0 : SIGHUP);
}

INSTANTIATE_TEST_SUITE_P(HangUp, LeaderGoneTest, ::testing::Bool(),
                         BoolCaseNames("IgnoredThenAKey", "EndsIt"));

// A background job stopped at the wait's read (SIGTTIN), with SIGHUP
// ignored: when the leader goes, its process group is orphaned and
// continued. The terminal is no longer its controlling terminal, so no key
// can come: the wait ends, rather than reading again and again a terminal
// that no longer stops it.
TEST_F(PtyTest, LeaderGoneEndsABackgroundWaitWithoutSpinning) {
  PtySession session;
  PtyJob started = job();
  started.background = true;
  started.hang_up_ignored = true;
  session.start(started);
  ASSERT_TRUE(eventually([&] { return process_state(session.program()) == 'T'; }))
      << "not stopped by its read from the background";
  session.end_leader();
  expect_clean_end(session, 0);
}

}  // namespace
}  // namespace interesse::terminal_testing
