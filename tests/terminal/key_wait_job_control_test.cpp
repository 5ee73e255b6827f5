// The key wait under job control, against the simulated terminal and
// process (fake_system.hpp): a stop request, a resumption and a stop it
// could not see, a wait in the background or moved there, and a terminal
// that is no longer our controlling terminal.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "case_names.hpp"
#include "fake_system.hpp"
#include "key_wait.hpp"

namespace interesse::platform::key_wait_testing {
namespace {

using testing_support::BoolCaseNames;
using testing_support::CaseName;
using testing_support::PrintTo;

// Stopped by SIGSTOP during the wait and sent on in the background (bg: the
// shell takes the terminal back and puts its own settings back), then told
// to end: the settings belong to the foreground job now. The wait neither
// gives its own back nor is stopped again by SIGTTOU for trying to; it ends
// by the signal.
TEST_F(KeyWaitTest, EndingAfterBeingMovedToTheBackgroundLeavesTheSettingsAlone) {
  Sleep moved_then_ended = delivered(SIGTERM);
  moved_then_ended.meanwhile = [](FakeSystem& system) {
    system.foreground_group = other_group;
    system.settings = cooked_settings();
    system.send(SIGCONT);
  };
  system_.sleeps = {moved_then_ended};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.ended_by(), SIGTERM);
  EXPECT_EQ(times(system_.log, "set saved"), 0) << "the foreground job's settings replaced";
  EXPECT_EQ(times(system_.log, "stopped by TTOU"), 0);
}

// Moved to the background just as it gives the settings back: the SIGTTOU
// that tcsetattr meets is noted and interrupts it, the wait does not try
// again from the background, and the stop acts once the dispositions are
// back. A kill sent meanwhile (the shell's kill %1 continues the job too)
// ends it once continued.
TEST_F(KeyWaitTest, MovedToTheBackgroundWhileGivingTheSettingsBackStillEnds) {
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [](FakeSystem& system) {
    system.foreground_group = other_group;
  };
  system_.while_stopped = [](FakeSystem& stopped) { stopped.send(SIGTERM); };
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"read", "raise TTOU with terminal raw, caught",
                                     "stopped by TTOU", "ended by TERM"}));
  EXPECT_EQ(times(system_.log, "set saved"), 0) << "the settings given back from the background";
}

class StopRequestTest : public KeyWaitTest, public ::testing::WithParamInterface<int> {};

// A stop request during the wait: SIGTSTP, or SIGTTIN or SIGTTOU sent with
// kill. Its handler makes the stop wait in the kernel at once, held back;
// the settings go back, and only then is the stop let in. Once continued
// the wait takes the settings it finds then (a shell may have changed them
// meanwhile), goes raw over them and gives exactly those back.
TEST_P(StopRequestTest, GivesTheTerminalBackAndWaitsOnAfterward) {
  const std::string name = signal_name(GetParam());
  system_.sleeps = {delivered(GetParam()), typed("q")};
  termios changed_while_stopped = cooked_settings();
  changed_while_stopped.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  system_.while_stopped = [&](FakeSystem& stopped) { stopped.settings = changed_while_stopped; };
  EXPECT_EQ(wait(), 'q');
  const std::string raised = "raise " + name + " with terminal raw, caught";
  EXPECT_TRUE(in_order(system_.log, {"set raw", raised, "set saved", "stopped by " + name,
                                     "set raw", "read", "set saved"}));
  EXPECT_EQ(times(system_.log, raised), 1) << "the stop sent again more than once";
  EXPECT_TRUE(same_settings(system_.settings, changed_while_stopped));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequestTest, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return signal_name(case_info.param);
                         });

// Stopped, continued, then stopped again: the second request is caught as
// the first was, so the terminal goes back before each stop.
TEST_F(KeyWaitTest, SecondStopRequestAfterAContinueGivesTheTerminalBackToo) {
  system_.sleeps = {delivered(SIGTSTP), delivered(SIGTSTP), typed("q")};
  EXPECT_EQ(wait(), 'q');
  const std::string raised = "raise TSTP with terminal raw, caught";
  EXPECT_TRUE(
      in_order(system_.log, {raised, "set saved", "stopped by TSTP", "set raw", raised, "set saved",
                             "stopped by TSTP", "set raw", "read", "set saved"}));
  EXPECT_EQ(times(system_.log, raised), 2) << "a stop sent again more than once";
  expect_dispositions_back();
}

// A stop request and a resumption close together (kill -TSTP, then
// kill -CONT): the later one wins, as it does for signals the kernel has
// not delivered yet. Continued before it could stop, the wait must not stop
// afterwards and stay stopped; continued before it gave the terminal back,
// it leaves the terminal raw, so that nothing typed meanwhile is flushed.
struct StopThenContinueCase {
  const char* name;
  enum When {
    during_the_sleep,
    // The kernel has taken the stop request for its handler, which has not
    // run yet: the SIGCONT waits, held back by the handler's mask.
    as_the_handler_is_entered,
    while_the_settings_go_back,
    as_the_stop_is_raised,
  } when;
  // Times the settings go back: at the end, and once more if the wait was
  // giving them back when the SIGCONT came.
  int settings_given_back;
};

class StopThenContinueTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StopThenContinueCase> {};

TEST_P(StopThenContinueTest, DoesNotStop) {
  Sleep stop_request = delivered(SIGTSTP);
  switch (GetParam().when) {
    case StopThenContinueCase::during_the_sleep:
      stop_request = delivered(SIGCONT);
      stop_request.meanwhile = [](FakeSystem& system) { system.send(SIGTSTP); };
      break;
    case StopThenContinueCase::as_the_handler_is_entered:
      system_.at_handler_entry = [](FakeSystem& system, int signal) {
        if (signal == SIGTSTP) {
          system.send(SIGCONT);
        }
      };
      break;
    case StopThenContinueCase::while_the_settings_go_back:
      system_.as_the_settings_go_back = [](FakeSystem& system) { system.send(SIGCONT); };
      break;
    case StopThenContinueCase::as_the_stop_is_raised:
      system_.at_raise = [](FakeSystem& system, int signal) {
        if (signal == SIGTSTP) {
          system.send(SIGCONT);
        }
      };
      break;
  }
  system_.sleeps = {stop_request, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(times(system_.log, "stopped by TSTP"), 0);
  EXPECT_EQ(times(system_.log, "set saved"), GetParam().settings_given_back);
  EXPECT_EQ(system_.log.back(), "close");
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopThenContinueTest,
    ::testing::Values(StopThenContinueCase{"ContinuedBeforeTheWaitLooked",
                                           StopThenContinueCase::during_the_sleep, 1},
                      StopThenContinueCase{"ContinuedAsTheHandlerIsEntered",
                                           StopThenContinueCase::as_the_handler_is_entered, 1},
                      StopThenContinueCase{"ContinuedWhileTheSettingsGoBack",
                                           StopThenContinueCase::while_the_settings_go_back, 2},
                      StopThenContinueCase{"ContinuedAsTheStopIsRaised",
                                           StopThenContinueCase::as_the_stop_is_raised, 1}),
    CaseName());

// The other order, a resumption and then a stop request: the process stops.
TEST_F(KeyWaitTest, StopRequestAfterAResumptionStops) {
  Sleep stop_request = delivered(SIGTSTP);
  stop_request.meanwhile = [](FakeSystem& system) { system.send(SIGCONT); };
  system_.sleeps = {stop_request, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(times(system_.log, "stopped by TSTP"), 1);
}

// A process stopped by the wait itself, by the stop request or at its read
// from the background, and sent an ending signal meanwhile: the kernel holds
// the signal for a stopped process, caught or not, until it is continued
// (a shell's kill %1 sends SIGCONT too). Once continued, the signal ends
// the wait before it goes raw again, and the terminal has its settings
// back.
struct StoppedCase {
  const char* name;
  bool in_the_background;  // stopped by SIGTTIN at its read, else by SIGTSTP
};

class StoppedByTheWaitTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedByTheWaitTest, EndsByAnEndingSignalOnceContinued) {
  if (GetParam().in_the_background) {
    system_.foreground_group = other_group;
  } else {
    system_.sleeps = {delivered(SIGTSTP)};
  }
  system_.while_stopped = [](FakeSystem& stopped) { stopped.send(SIGTERM); };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.ended_by(), SIGTERM);
  EXPECT_EQ(times(system_.log, "set raw"), GetParam().in_the_background ? 0 : 1);
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedByTheWaitTest,
                         ::testing::Values(StoppedCase{"ByTheStopRequest", false},
                                           StoppedCase{"AtItsReadFromTheBackground", true}),
                         CaseName());

struct UnseenStopCase {
  const char* name;
  bool settings_put_back;  // by a shell, while the wait was stopped
  int key;                 // the key the wait ends with
  long times_raw;          // the settings made raw, at the start and after
};

class UnseenStopTest : public KeyWaitTest, public ::testing::WithParamInterface<UnseenStopCase> {};

// A stop the wait could not see (SIGSTOP), with "q" typed before the wait
// is continued. If a shell put its own settings back meanwhile, the wait is
// raw again over the settings it saved first, dropping what was typed
// under the shell's settings, and gives exactly those back at the end. If
// the terminal is still raw, it is left alone: "q" is the key, where going
// raw again would drop it and wait on.
TEST_P(UnseenStopTest, IsRawAgainOnceContinuedOnlyWhereTheSettingsChanged) {
  system_.while_stopped = [put_back = GetParam().settings_put_back](FakeSystem& stopped) {
    if (put_back) {
      stopped.settings = cooked_settings();
    }
    stopped.typed_before("q");
  };
  system_.sleeps = {delivered(SIGSTOP), typed("w")};
  EXPECT_EQ(wait(), GetParam().key);
  EXPECT_EQ(times(system_.log, "set raw"), GetParam().times_raw);
  EXPECT_TRUE(in_order(system_.log, {"set raw", "stopped by STOP", "read", "set saved"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(SettingsMeanwhile, UnseenStopTest,
                         ::testing::Values(UnseenStopCase{"PutBackByAShell", true, 'w', 2},
                                           UnseenStopCase{"LeftRaw", false, 'q', 1}),
                         CaseName());

// The stop request comes together with the key: the process still stops,
// once the terminal is given back and the dispositions are back.
TEST_F(KeyWaitTest, StopRequestArrivingAfterTheKeyStillStops) {
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [](FakeSystem& system) { system.send(SIGTSTP); };
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"read", "raise TSTP with terminal raw, caught", "set saved",
                                     "stopped by TSTP"}));
  expect_dispositions_back();
}

// Started in the background: the settings belong to the foreground job and
// are not touched, nor is its typed input dropped. The wait reads as any
// background read: with SIGTTIN ignored or held back it ends as on a
// hang-up. Nothing happens but that read and the close.
class SigttinOutOfPlayTest : public KeyWaitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SigttinOutOfPlayTest, InTheBackgroundEndsWithoutTouchingTheTerminal) {
  system_.foreground_group = other_group;
  if (GetParam()) {
    sigset_t ttin;
    sigemptyset(&ttin);
    sigaddset(&ttin, SIGTTIN);
    system_.sigprocmask(SIG_BLOCK, &ttin, nullptr);
  } else {
    system_.set_disposition(SIGTTIN, SIG_IGN);
  }
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"read from the background fails", "close"}));
}

INSTANTIATE_TEST_SUITE_P(Sigttin, SigttinOutOfPlayTest, ::testing::Bool(),
                         BoolCaseNames("HeldBack", "Ignored"));

// With SIGTTIN at its default the background wait is stopped until the
// shell brings it to the foreground; then it goes raw and waits.
TEST_F(KeyWaitTest, InTheBackgroundIsStoppedUntilBroughtToTheForeground) {
  system_.foreground_group = other_group;
  system_.while_stopped = [](FakeSystem& stopped) { stopped.foreground_group = our_group; };
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"raise TTIN with terminal saved, caught", "stopped by TTIN",
                                     "set raw", "read", "set saved"}));
  expect_dispositions_back();
}

// A read from the background that goes through and finds nothing (the
// terminal has no foreground group, for a moment, as its session leader
// leaves it) sleeps until there is input, as in the foreground: reading
// again at once would spin.
TEST_F(KeyWaitTest, InTheBackgroundAReadThatFindsNothingSleeps) {
  system_.foreground_group = no_foreground_group;
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(in_order(system_.log, {"read", "sleep", "read"}));
  EXPECT_EQ(times(system_.log, "set raw"), 0) << "the settings changed from the background";
}

// Stopped by SIGSTOP and sent on in the background (bg) with SIGTTIN
// ignored: the shell has set the terminal up for the foreground job, and the
// wait neither makes it raw again nor puts its own settings back.
TEST_F(KeyWaitTest, MovedToTheBackgroundLeavesTheTerminalToTheForegroundJob) {
  system_.set_disposition(SIGTTIN, SIG_IGN);
  Sleep sent_to_background = delivered(SIGCONT);
  sent_to_background.meanwhile = [](FakeSystem& system) {
    system.settings = cooked_settings();
    system.foreground_group = other_group;
  };
  system_.sleeps = {sent_to_background};
  EXPECT_EQ(wait(), no_key);
  EXPECT_TRUE(in_order(system_.log, {"set raw", "read from the background fails", "close"}));
  EXPECT_EQ(times(system_.log, "set raw"), 1) << "raw again in the background";
  EXPECT_EQ(times(system_.log, "set saved"), 0) << "the foreground job's settings replaced";
}

// The session leader goes while the terminal stays open (a pty harness
// does this): the terminal is no longer our controlling terminal, and no
// key meant for us can come. A background job, stopped at its read until
// then, is continued (its process group is orphaned) and ends the wait as on
// a hang-up, without touching the settings; before, the read it made again
// found nothing and was made again at once, for ever.
TEST_F(KeyWaitTest, TerminalLostInTheBackgroundEndsTheWait) {
  system_.set_disposition(SIGHUP, SIG_IGN);  // nohup
  system_.foreground_group = other_group;
  system_.while_stopped = [](FakeSystem& stopped) {
    stopped.foreground_group = -1;
    stopped.send(SIGHUP);
  };
  EXPECT_EQ(wait(), no_key);
  // Nothing else: no settings touched, and no read once the terminal is lost.
  EXPECT_EQ(system_.log,
            (Log{"raise TTIN with terminal saved, caught", "stopped by TTIN", "close"}));
}

class TerminalLostTest : public KeyWaitTest, public ::testing::WithParamInterface<bool> {};

// The same in the foreground, where the kernel sends SIGHUP: the saved
// settings go back through the descriptor still held, whether SIGHUP ends the
// program or, ignored (nohup), a key ends the wait later.
TEST_P(TerminalLostTest, GivesTheSettingsBackInTheForeground) {
  const bool hang_up_ignored = GetParam();
  if (hang_up_ignored) {
    system_.set_disposition(SIGHUP, SIG_IGN);
  }
  Sleep lost = hang_up_ignored ? typed("q") : delivered(SIGHUP);
  lost.meanwhile = [](FakeSystem& system) { system.foreground_group = -1; };
  system_.sleeps = {lost};
  EXPECT_EQ(wait(), hang_up_ignored ? 'q' : no_key);
  if (hang_up_ignored) {
    EXPECT_TRUE(in_order(system_.log, {"set raw", "read", "set saved"}));
  } else {
    EXPECT_EQ(system_.ended_by(), SIGHUP);
    EXPECT_TRUE(in_order(system_.log,
                         {"set raw", "set saved", "raise HUP with terminal saved, by default"}));
  }
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(HangUp, TerminalLostTest, ::testing::Bool(),
                         BoolCaseNames("IgnoredThenAKey", "EndsIt"));

}  // namespace
}  // namespace interesse::platform::key_wait_testing
