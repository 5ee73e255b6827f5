// The key wait against a simulated terminal and process (fake_system.hpp):
// which terminal it waits at, how it reads a key in raw mode and gives the
// settings back, and how it copes with calls that fail or are interrupted
// and with a terminal that hangs up. Signals are in
// key_wait_signals_test.cpp, stops and the background in
// key_wait_job_control_test.cpp.

#include "key_wait.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "case_names.hpp"
#include "fake_system.hpp"

namespace interesse::platform::key_wait_testing {
namespace {

using testing_support::CaseName;
using testing_support::PrintTo;

constexpr pid_t other_session = 200;

TEST_F(KeyWaitTest, WithoutATerminalReturnsAtOnceAndTouchesNothing) {
  system_.has_terminal = false;
  EXPECT_EQ(wait(), no_key);
  EXPECT_TRUE(system_.log.empty());
  expect_dispositions_back();
}

TEST_F(KeyWaitTest, ReadsOneKeyRawThenGivesTheSettingsBack) {
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"set raw", "read", "set saved", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

// What was typed before the wait is not the key, and what comes with the
// key after its bytes is not left for the shell: both are dropped, the first
// as the wait goes raw, the second as the settings go back.
TEST_F(KeyWaitTest, DropsWhatWasTypedBeforeTheWaitAndWhatCameAfterTheKey) {
  system_.typed_before("5\n");
  system_.sleeps = {typed("q")};
  system_.arriving_after_the_key = "x";
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.unread(), "");
}

struct StartingSettings {
  const char* name;
  std::function<void(termios&)> change;
};

class RawModeTest : public KeyWaitTest, public ::testing::WithParamInterface<StartingSettings> {};

// Raw mode is built from whatever settings the terminal had, not only the
// usual ones: after `stty min 5 time 3` a key must still end the read at
// once, on its first byte.
TEST_P(RawModeTest, TakesEveryKeyAsTypedAndKeepsTheRest) {
  GetParam().change(system_.settings);
  const termios saved = system_.settings;
  system_.sleeps = {typed("q")};
  static_cast<void>(wait());
  const termios raw = system_.raw_settings;
  // No line editing, no echo, no signal keys, no Ctrl-V.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  // Ctrl-S and Ctrl-Q are keys; a carriage return arrives as it is.
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | BRKINT), 0U);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // Output is left alone: what the program wrote before stays as written.
  EXPECT_EQ(raw.c_oflag, saved.c_oflag);
  EXPECT_EQ(raw.c_cflag, saved.c_cflag);
  EXPECT_EQ(raw.c_lflag & ECHOE, saved.c_lflag & ECHOE);
  EXPECT_TRUE(same_settings(system_.settings, saved)) << "the saved settings were not given back";
}

INSTANTIATE_TEST_SUITE_P(Settings, RawModeTest,
                         ::testing::Values(StartingSettings{"Usual", [](termios&) {}},
                                           StartingSettings{"AfterSttyMin5Time3",
                                                            [](termios& mode) {
                                                              mode.c_cc[VMIN] = 5;
                                                              mode.c_cc[VTIME] = 3;
                                                            }},
                                           StartingSettings{"NonCanonicalMin0Time10",
                                                            [](termios& mode) {
                                                              mode.c_lflag &= ~tcflag_t{ICANON};
                                                              mode.c_cc[VMIN] = 0;
                                                              mode.c_cc[VTIME] = 10;
                                                            }}),
                         CaseName());

// How the short wait for the rest of a key goes.
enum class RestWait {
  watched,
  // It fails, as pselect does for a descriptor from FD_SETSIZE on: nothing
  // can watch the terminal.
  unwatchable,
  // It is interrupted, as after a stop and a resumption (SIGSTOP, then
  // SIGCONT).
  interrupted,
};

struct ApartCase {
  const char* name;
  std::string first;
  std::vector<std::string> later{};
  std::string left_unread{};  // dropped by the flush when the settings go back
  RestWait rest_wait = RestWait::watched;
  // Sent while the rest of the key is on its way.
  std::vector<int> signals{};
};

class KeyBytesApartTest : public KeyWaitTest, public ::testing::WithParamInterface<ApartCase> {};

// The bytes of one key that arrive apart are all read with it, up to the
// key's end, within 100 ms of its first bytes; a key that never gets its
// end is taken as it came. Where nothing can watch the terminal for the
// rest, it is read every 10 ms for as long instead. A signal, or an
// interruption, does not cut that wait short: the time left goes on, and
// what the signal does it does once the key is in (a SIGTSTP followed by a
// SIGCONT, nothing).
TEST_P(KeyBytesApartTest, AreReadAsOneKey) {
  if (GetParam().rest_wait == RestWait::unwatchable) {
    system_.errors["wait for the rest"] = std::deque<int>(20, EINVAL);
  } else if (GetParam().rest_wait == RestWait::interrupted) {
    system_.errors["wait for the rest"] = {EINTR, EINTR};
  }
  system_.while_the_rest_comes = [](FakeSystem& system) {
    for (const int signal : GetParam().signals) {
      system.send(signal);
    }
  };
  system_.sleeps = {typed(GetParam().first)};
  system_.later_bytes = {GetParam().later.begin(), GetParam().later.end()};
  EXPECT_EQ(wait(), static_cast<unsigned char>(GetParam().first[0]));
  std::string never_read = system_.unread();
  for (const std::string& chunk : system_.later_bytes) {
    never_read += chunk;
  }
  EXPECT_EQ(never_read, GetParam().left_unread);
  EXPECT_EQ(system_.log.back(), "close");
  EXPECT_EQ(times(system_.log, "stopped by TSTP"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyBytesApartTest,
    ::testing::Values(
        ApartCase{.name = "UpInTwo", .first = "\x1b", .later = {"[A"}},
        ApartCase{.name = "UpInThree", .first = "\x1b", .later = {"[", "A"}},
        ApartCase{.name = "F5InTwo", .first = "\x1b[1", .later = {"5~"}},
        ApartCase{.name = "EGraveInTwo", .first = "\xc3", .later = {"\xa8"}},
        // A Latin-1 terminal's è, one byte that in UTF-8 starts a character
        // of three: taken once no more comes.
        ApartCase{.name = "Latin1EGrave", .first = "\xe8"},
        ApartCase{.name = "EscapeAloneNothingFollows", .first = "\x1b"},
        ApartCase{.name = "CsiWhoseEndNeverComes", .first = "\x1b["},
        // Once the key is whole, what comes later is another key's: not
        // read, and flushed.
        ApartCase{.name = "NextKeyNotTaken", .first = "a", .later = {"b"}, .left_unread = "b"},
        ApartCase{.name = "AfterWholeUp", .first = "\x1b[A", .later = {"x"}, .left_unread = "x"},
        // Ten looks fit in the 100 ms: what comes after them is another
        // key's.
        ApartCase{.name = "RestAfterTenLooksNotTaken",
                  .first = "\x1b",
                  .later = {"", "", "", "", "", "", "", "", "", "", "[A"},
                  .left_unread = "[A",
                  .rest_wait = RestWait::unwatchable},
        // The 100 ms count from the key's first bytes, not from each piece.
        ApartCase{.name = "UpWhoseEndComesTooLate",
                  .first = "\x1b",
                  .later = {"", "", "", "", "", "[", "", "", "", "", "A"},
                  .left_unread = "A",
                  .rest_wait = RestWait::unwatchable},
        ApartCase{.name = "UpInThreeWhereNothingCanWatch",
                  .first = "\x1b",
                  .later = {"[", "A"},
                  .rest_wait = RestWait::unwatchable},
        ApartCase{.name = "UpWhoseRestComesAtTheThirdLook",
                  .first = "\x1b",
                  .later = {"", "", "[A"},
                  .rest_wait = RestWait::unwatchable},
        ApartCase{.name = "EscapeAloneWhereNothingCanWatch",
                  .first = "\x1b",
                  .rest_wait = RestWait::unwatchable},
        ApartCase{.name = "UpAfterInterruptions",
                  .first = "\x1b",
                  .later = {"[A"},
                  .rest_wait = RestWait::interrupted},
        ApartCase{.name = "PoundWithAResumptionMeanwhile",
                  .first = "\xc2",
                  .later = {"\xa3"},
                  .signals = {SIGCONT}},
        ApartCase{.name = "UpWithAStopAndAResumptionMeanwhile",
                  .first = "\x1b[",
                  .later = {"A"},
                  .signals = {SIGTSTP, SIGCONT}},
        ApartCase{.name = "UpWithASigttouAndAResumptionMeanwhile",
                  .first = "\x1b",
                  .later = {"[A"},
                  .signals = {SIGTTOU, SIGCONT}}),
    CaseName());

class EndingWhileTheRestComesTest : public KeyWaitTest,
                                    public ::testing::WithParamInterface<int> {};

// A signal that ends the process, coming while the rest of a key is on its
// way, acts once the key is in and the settings are back: a number the C
// library keeps too, which nothing catches.
TEST_P(EndingWhileTheRestComesTest, ActsOnceTheKeyIsInAndTheSettingsAreBack) {
  const int signal = GetParam();
  system_.while_the_rest_comes = [signal](FakeSystem& system) { system.send(signal); };
  system_.sleeps = {typed("\x1b")};
  system_.later_bytes = {"[A"};
  EXPECT_EQ(wait(), 0x1b);
  EXPECT_EQ(system_.unread(), "");
  EXPECT_EQ(system_.ended_by(), signal);
  EXPECT_TRUE(in_order(system_.log, {"read", "set saved", "ended by " + signal_name(signal)}));
}

std::vector<int> endings_while_the_rest_comes() {
  std::vector<int> endings{SIGTERM};
  for (const auto& [signal, by_default] : signals_by_default()) {
    if (by_default == ByDefault::ends_kept_by_the_c_library) {
      endings.push_back(signal);
      break;
    }
  }
  return endings;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingWhileTheRestComesTest,
                         ::testing::ValuesIn(endings_while_the_rest_comes()),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return signal_name(case_info.param);
                         });

struct InterruptionCase {
  const char* call;
  int error;
};

class InterruptedCallTest : public KeyWaitTest,
                            public ::testing::WithParamInterface<InterruptionCase> {};

// An interrupted or empty-handed call is tried again; the key still ends
// the wait and the settings still go back.
TEST_P(InterruptedCallTest, IsTriedAgain) {
  system_.errors[GetParam().call] = {GetParam().error, GetParam().error};
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Calls, InterruptedCallTest,
                         ::testing::Values(InterruptionCase{"tcgetattr", EINTR},
                                           InterruptionCase{"tcsetattr", EINTR},
                                           InterruptionCase{"wait", EINTR},
                                           InterruptionCase{"read", EINTR},
                                           InterruptionCase{"read", EAGAIN}),
                         [](const ::testing::TestParamInfo<InterruptionCase>& case_info) {
                           return std::string(case_info.param.call) +
                                  (case_info.param.error == EINTR ? "Interrupted" : "TryAgain");
                         });

TEST_F(KeyWaitTest, SettingsGoBackEvenWhenTheFirstTryIsInterrupted) {
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [](FakeSystem& system) {
    system.errors["tcsetattr"] = {EINTR};
  };
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"read", "tcsetattr fails", "set saved", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

struct HangUpCase {
  const char* name;
  std::function<void(FakeSystem&)> hang_up;
};

class HangUpTest : public KeyWaitTest, public ::testing::WithParamInterface<HangUpCase> {};

// A terminal that has hung up can never give a key: the wait ends, after
// trying once to give the settings back, without looping on it.
TEST_P(HangUpTest, EndsTheWait) {
  GetParam().hang_up(system_);
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log.back(), "close");
  EXPECT_LE(times(system_.log, "sleep"), 1);
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HangUpTest,
    ::testing::Values(HangUpCase{"ReadGivesEndOfFile",
                                 [](FakeSystem& system) {
                                   system.sleeps = {typed("")};
                                   system.hang_up_reads();
                                 }},
                      HangUpCase{"ReadFailsWithIoError",
                                 [](FakeSystem& system) {
                                   system.sleeps = {typed("")};
                                   system.errors["read"] = {EIO, EIO, EIO};
                                 }},
                      HangUpCase{"SleepEndsWithHangUpOnly",
                                 [](FakeSystem& system) {
                                   system.sleeps = {Sleep{Sleep::hang_up, "", 0, {}}};
                                 }},
                      HangUpCase{"TerminalNoLongerValid",
                                 [](FakeSystem& system) {
                                   system.sleeps = {Sleep{Sleep::invalid, "", 0, {}}};
                                 }},
                      // Hung up as the wait goes raw: the settings can no
                      // longer be set, or read (EIO).
                      HangUpCase{"SettingsCannotBeSet",
                                 [](FakeSystem& system) { system.errors["tcsetattr"] = {EIO}; }},
                      HangUpCase{"SettingsCannotBeRead",
                                 [](FakeSystem& system) { system.errors["tcgetattr"] = {EIO}; }}),
    CaseName());

// The wait for input can fail (ENOMEM under memory pressure; EINVAL for a
// descriptor from FD_SETSIZE on where only pselect is there): the wait
// sleeps a moment with the signals let in, then looks for the key all the
// same at /dev/tty, whose reads do not block, instead of giving up or
// spinning.
TEST_F(KeyWaitTest, SleepsAMomentWhenPollCannotWatchTheTerminal) {
  system_.errors["wait"] = {EINVAL, ENOMEM};
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  const Log& log = system_.log;
  EXPECT_EQ(times(log, "pause"), times(log, "wait fails")) << "a failed sleep not made up for";
  // Each read follows a pause, or a sleep that did not fail, of its own:
  // the wait never spins.
  EXPECT_EQ(times(log, "read"),
            times(log, "sleep") - times(log, "wait fails") + times(log, "pause"));
  EXPECT_EQ(system_.sleeps_with_signals_unheld, times(log, "sleep") + times(log, "pause"));
}

// What opening /dev/tty gives when it cannot be used.
enum class DevTty {
  cannot_be_opened,  // no descriptor left, or no such file in a container
  // /dev/null, a FIFO or another terminal mounted over it in a sandbox
  not_ours,
};

// A standard descriptor blocks (the wait's own /dev/tty does not), and with
// RLIMIT_NOFILE 0 it may be the only terminal the wait has. When nothing
// can watch it, a signal that comes as a pause ends, before a read, must
// still end the wait: a blocking read would go on until a key.
TEST_F(KeyWaitTest, ASignalAfterAPauseEndsTheWaitAtAStandardDescriptor) {
  system_.has_terminal = false;
  system_.standard_terminals = {{0, our_session}};
  system_.wait_fd = 0;
  system_.errors["wait"] = {ENOMEM};
  system_.as_the_first_pause_ends = [](FakeSystem& system) { system.send(SIGTERM); };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(times(system_.log, "read"), 0) << "a blocking read after the pause";
  EXPECT_TRUE(
      in_order(system_.log, {"pause", "set saved", "raise TERM with terminal saved, by default"}));
  EXPECT_EQ(system_.ended_by(), SIGTERM);
}

// Likewise for the rest of a key: where nothing can watch a standard
// descriptor for it (ENOMEM), a read would wait for the next key, so the
// key is taken as it came.
TEST_F(KeyWaitTest, AtAStandardDescriptorTheRestOfAKeyIsNotReadUnseen) {
  system_.has_terminal = false;
  system_.standard_terminals = {{0, our_session}};
  system_.wait_fd = 0;
  system_.errors["wait for the rest"] = {ENOMEM};
  system_.sleeps = {typed("\x1b")};
  EXPECT_EQ(wait(), 0x1b);
  EXPECT_EQ(times(system_.log, "read waits for a key"), 0);
  EXPECT_TRUE(in_order(system_.log, {"read", "set saved"}));
}

struct StandardTerminalCase {
  const char* name;
  DevTty dev_tty;
  std::map<int, pid_t> standard_terminals;
  std::set<int> write_only;
  int expected_fd;  // -1: no terminal to wait at
  std::set<int> pty_masters{};
};

class StandardTerminalTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StandardTerminalCase> {};

// /dev/tty cannot be used: the wait uses a standard descriptor that is the
// controlling terminal and can be read, and leaves it open. A terminal of
// another session is not ours, one opened for writing only gives no key,
// and the master side of a pseudo-terminal (a harness's, which answers
// tcgetpgrp for its other side) gives another terminal's output.
// What was opened as /dev/tty is closed first. With no terminal to wait at,
// nothing else happens.
TEST_P(StandardTerminalTest, StandsInForTheTerminalWhenItCannotBeUsed) {
  const bool opened = GetParam().dev_tty == DevTty::not_ours;
  system_.has_terminal = opened;
  system_.dev_tty_is_ours = false;
  system_.standard_terminals = GetParam().standard_terminals;
  system_.write_only = GetParam().write_only;
  system_.pty_masters = GetParam().pty_masters;
  system_.wait_fd = GetParam().expected_fd;
  const Log closed = opened ? Log{"close"} : Log{};
  if (GetParam().expected_fd < 0) {
    EXPECT_EQ(wait(), no_key);
    EXPECT_EQ(system_.log, closed);
    return;
  }
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  Log expected = closed;
  expected.insert(expected.end(), {"set raw", "read", "set saved"});
  EXPECT_TRUE(in_order(system_.log, expected));
  EXPECT_EQ(times(system_.log, "close"), closed.size()) << "the standard descriptor was closed";
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, StandardTerminalTest,
    ::testing::Values(
        StandardTerminalCase{
            "StandardInput", DevTty::cannot_be_opened, {{0, our_session}, {1, our_session}}, {}, 0},
        StandardTerminalCase{"StandardOutputWithInputFromAFile",
                             DevTty::cannot_be_opened,
                             {{1, our_session}},
                             {},
                             1},
        StandardTerminalCase{
            "StandardErrorOnly", DevTty::cannot_be_opened, {{2, our_session}}, {}, 2},
        StandardTerminalCase{"InputIsAnotherSessionsTerminal",
                             DevTty::cannot_be_opened,
                             {{0, other_session}, {2, our_session}},
                             {},
                             2},
        StandardTerminalCase{
            "OnlyAnotherSessionsTerminal", DevTty::cannot_be_opened, {{0, other_session}}, {}, -1},
        StandardTerminalCase{"TerminalOfNoSession", DevTty::cannot_be_opened, {{0, -1}}, {}, -1},
        StandardTerminalCase{"NoTerminalAtAll", DevTty::cannot_be_opened, {}, {}, -1},
        // prlimit --nofile=0:0 ./interesse < file > /dev/tty
        StandardTerminalCase{"OutputWriteOnlyErrorReadable",
                             DevTty::cannot_be_opened,
                             {{1, our_session}, {2, our_session}},
                             {1},
                             2},
        StandardTerminalCase{
            "OnlyAWriteOnlyTerminal", DevTty::cannot_be_opened, {{1, our_session}}, {1}, -1},
        StandardTerminalCase{.name = "InputIsAPtyMaster",
                             .dev_tty = DevTty::cannot_be_opened,
                             .standard_terminals = {{2, our_session}},
                             .write_only = {},
                             .expected_fd = 2,
                             .pty_masters = {0}},
        StandardTerminalCase{.name = "OnlyAPtyMaster",
                             .dev_tty = DevTty::cannot_be_opened,
                             .standard_terminals = {},
                             .write_only = {},
                             .expected_fd = -1,
                             .pty_masters = {0}},
        StandardTerminalCase{
            "DevTtyReplacedStandardInputIsOurs", DevTty::not_ours, {{0, our_session}}, {}, 0},
        StandardTerminalCase{"DevTtyReplacedAndNothingElse", DevTty::not_ours, {}, {}, -1}),
    CaseName());

// Why /dev/tty did not open decides whether the standard descriptors are
// worth a look. ENXIO: the process has no controlling terminal, so none of
// them can be it, and they are not looked at (in a piped run this saves a
// system call for each). Any other error says nothing about that (no
// descriptor left, no /dev/tty in a container, no permission), and they are.
struct DevTtyErrorCase {
  const char* name;
  int error;
  bool standard_descriptors_looked_at;
};

class DevTtyErrorTest : public KeyWaitTest,
                        public ::testing::WithParamInterface<DevTtyErrorCase> {};

TEST_P(DevTtyErrorTest, DecidesWhetherTheStandardDescriptorsAreLookedAt) {
  system_.has_terminal = false;
  system_.dev_tty_error = GetParam().error;
  EXPECT_EQ(wait(), no_key);
  EXPECT_TRUE(system_.log.empty());
  const std::set<int> looked_at =
      GetParam().standard_descriptors_looked_at ? std::set<int>{0, 1, 2} : std::set<int>{};
  EXPECT_EQ(system_.standard_descriptors_looked_at, looked_at);
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Errors, DevTtyErrorTest,
                         ::testing::Values(DevTtyErrorCase{"NoControllingTerminal", ENXIO, false},
                                           DevTtyErrorCase{"NoDescriptorLeft", EMFILE, true},
                                           DevTtyErrorCase{"NoDescriptorLeftInTheSystem", ENFILE,
                                                           true},
                                           DevTtyErrorCase{"NoDevTtyInAContainer", ENOENT, true},
                                           DevTtyErrorCase{"NotAllowed", EACCES, true}),
                         CaseName());

}  // namespace
}  // namespace interesse::platform::key_wait_testing
