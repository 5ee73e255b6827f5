// The key wait under job control, against the simulated terminal and
// process (fake_system.hpp): a stop request, a resumption and a stop it
// could not see, a wait in the background or moved there, and a terminal
// that is no longer our controlling terminal.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.hpp"
#include "fake_system.hpp"
#include "key_wait.hpp"

namespace interesse::platform::key_wait_testing {
namespace {

using testing_support::BoolCaseNames;
using testing_support::CaseName;
using testing_support::PrintTo;

// Names the cases of a test that takes a stop request and a road.
std::string signal_and_watch_case_name(
    const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  return signal_name(std::get<0>(info.param)) + WatchCaseName::of(std::get<1>(info.param));
}

// A test of the stop requests, on one road.
class StopTest : public KeyWaitTest {
 protected:
  void use_watch(bool watch) { system_.signal_watch_opens = watch; }

  // Notes the settings each time the process stops, and then does what the
  // test asks of the shell meanwhile.
  void while_stopped(std::function<void(FakeSystem&)> shell = [](FakeSystem&) {}) {
    system_.while_stopped = [this, shell = std::move(shell)](FakeSystem& stopped) {
      settings_at_stops_.push_back(stopped.describe(stopped.settings));
      shell(stopped);
    };
  }

  // A key typed while the terminal is in the settings noted here.
  Sleep key_noting_the_settings(std::string key) {
    Sleep typed_key = typed(std::move(key));
    typed_key.meanwhile = [this](FakeSystem& system) {
      settings_at_the_key_ = system.describe(system.settings);
    };
    return typed_key;
  }

  std::vector<std::string> settings_at_stops_;
  std::string settings_at_the_key_;
};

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

class StopRequestTest : public StopTest,
                        public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// A stop request during the wait: SIGTSTP, or SIGTTIN or SIGTTOU sent with
// kill. The process stops by it once the settings are back, and only once.
// Once continued the wait takes the settings it finds then (a shell may have
// changed them meanwhile), goes raw over them and gives exactly those back.
TEST_P(StopRequestTest, GivesTheTerminalBackAndWaitsOnAfterward) {
  const auto [request, watch] = GetParam();
  use_watch(watch);
  termios changed_while_stopped = cooked_settings();
  changed_while_stopped.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  while_stopped([&](FakeSystem& stopped) { stopped.settings = changed_while_stopped; });
  system_.sleeps = {delivered(request), key_noting_the_settings("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(settings_at_stops_, (std::vector<std::string>{"saved"}));
  EXPECT_EQ(times(system_.log, "stopped by " + signal_name(request)), 1);
  EXPECT_EQ(settings_at_the_key_, "raw");
  EXPECT_TRUE(same_settings(system_.settings, changed_while_stopped));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequestTest,
                         ::testing::Combine(::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                                            ::testing::ValuesIn(watch_cases())),
                         signal_and_watch_case_name);

class StopOnEitherRoadTest : public StopTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { use_watch(GetParam()); }
};

// Stopped, continued, then stopped again: the second request is dealt with
// as the first was, so the terminal goes back before each stop.
TEST_P(StopOnEitherRoadTest, SecondStopRequestAfterAContinueGivesTheTerminalBackToo) {
  while_stopped();
  system_.sleeps = {delivered(SIGTSTP), delivered(SIGTSTP), key_noting_the_settings("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(settings_at_stops_, (std::vector<std::string>{"saved", "saved"}));
  EXPECT_EQ(settings_at_the_key_, "raw");
  expect_dispositions_back();
}

// The stop request comes together with the key: the process still stops,
// once the terminal is given back and the dispositions are back.
TEST_P(StopOnEitherRoadTest, StopRequestArrivingAfterTheKeyStillStops) {
  while_stopped();
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [](FakeSystem& system) { system.send(SIGTSTP); };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(settings_at_stops_, (std::vector<std::string>{"saved"}));
  expect_dispositions_back();
}

// An ending signal and a stop request that come together, here as the
// settings go back after the key: the ending signal wins, though a
// real-time signal's number is above the stop's and the kernel, letting
// both in at once, would stop the process first.
class EndingWithAStopTest : public StopTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingWithAStopTest, EndsWithoutStopping) {
  const int ending = GetParam();
  while_stopped();
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [ending](FakeSystem& system) {
    system.send(SIGTSTP);
    system.send(ending);
  };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.ended_by(), ending);
  EXPECT_TRUE(settings_at_stops_.empty()) << "stopped before it ended";
}

std::vector<int> endings_with_a_stop() {
  std::vector<int> endings{SIGTERM};
#if INTERESSE_HAVE_REALTIME_SIGNALS
  endings.push_back(SIGRTMAX);
#endif
  return endings;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingWithAStopTest, ::testing::ValuesIn(endings_with_a_stop()),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return signal_name(case_info.param);
                         });

// The other order, a resumption and then a stop request: the process stops.
TEST_P(StopOnEitherRoadTest, StopRequestAfterAResumptionStops) {
  while_stopped();
  Sleep stop_request = delivered(SIGTSTP);
  stop_request.meanwhile = [](FakeSystem& system) { system.send(SIGCONT); };
  system_.sleeps = {stop_request, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(settings_at_stops_, (std::vector<std::string>{"saved"}));
}

// A stop request let in to its handler while the wait reads the key (a
// kill -TTIN just then), and the job moved to the background in the same
// instant: the read fails with EIO, as a read from the background does while
// SIGTTIN is held back, but for the stop, not for a hang-up. The process
// stops by the request, and once back in the foreground the wait goes on.
TEST_P(StopOnEitherRoadTest, AReadThatFailsForAHeldStopIsNoHangUp) {
  while_stopped([](FakeSystem& stopped) { stopped.foreground_group = our_group; });
  bool sent = false;
  system_.at_call = [&sent](FakeSystem& system, const std::string& call) {
    if (call == "read" && !sent) {
      sent = true;
      system.send(SIGTTIN);
      system.foreground_group = other_group;
    }
  };
  system_.sleeps = {typed("q"), typed("w")};
  EXPECT_EQ(wait(), 'w');
  EXPECT_EQ(times(system_.log, "read from the background fails"), 1);
  EXPECT_EQ(times(system_.log, "stopped by TTIN"), 1);
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Roads, StopOnEitherRoadTest, ::testing::ValuesIn(watch_cases()),
                         WatchCaseName());

// A stop request and a resumption close together (kill -TSTP, then
// kill -CONT): the later one wins, as it does for signals the kernel has
// not delivered yet. Continued before it could stop, the wait must not stop
// afterwards and stay stopped. The request comes in the sleep, or just
// before any call the wait makes; the SIGCONT comes in that same sleep, or
// just before any call the wait makes after the request, until it has made
// them all. One moment is left that no system closes, for a request let in
// to its handler: between the handler's look at what waits and its kill.
// Asleep, a request is let in only where nothing can watch held-back
// signals; awake, SIGTTIN and SIGTTOU are, and SIGTSTP is not.
struct StopThenContinueRun {
  int request;
  bool watch;
  int request_moment;     // 0: in the sleep; else just before that call
  int resumption_moment;  // 0: in that same sleep; else before that call after it
};

struct StopThenContinueOutcome {
  bool resumed = false;  // the moment came before the wait's end
  bool in_the_gap = false;
  bool stopped_after_it = false;
};

StopThenContinueOutcome run_stop_then_continue(const StopThenContinueRun& run) {
  FakeSystem system;
  system.signal_watch_opens = run.watch;
  StopThenContinueOutcome outcome;
  // The moments are counted from the first stop on.
  bool counting = false;
  bool requested = false;
  int calls = 0;
  int calls_after_the_request = 0;
  Sleep first = typed("q");
  if (run.request_moment == 0) {
    first = delivered(run.resumption_moment == 0 ? SIGCONT : run.request);
    first.meanwhile = [&](FakeSystem& sleeping) {
      requested = true;
      if (run.resumption_moment == 0) {
        sleeping.send(run.request);
        outcome.resumed = true;
      }
    };
  }
  // The handlers going in and out are many calls of one kind: the moments
  // between them tell nothing new.
  system.at_call = [&](FakeSystem& running, const std::string& call) {
    if (!counting || call == "sigaction") {
      return;
    }
    ++calls;
    if (!requested && run.request_moment != 0 && calls == run.request_moment) {
      requested = true;
      running.send(run.request);
    } else if (requested && !outcome.resumed &&
               ++calls_after_the_request == run.resumption_moment) {
      outcome.resumed = true;
      outcome.in_the_gap = running.in_a_handler() && call == "kill";
      running.send(SIGCONT);
    }
  };
  system.while_stopped = [&](FakeSystem&) {
    outcome.stopped_after_it = outcome.stopped_after_it || outcome.resumed;
    counting = true;
  };
  // A stop and a resumption before the ones the test sends: the wait lets
  // a stop in, and puts its handler back, at counted moments too.
  system.sleeps = {delivered(SIGTSTP), first, typed("q")};
  static_cast<void>(wait_at(system));
  EXPECT_TRUE(same_settings(system.settings, cooked_settings()));
  return outcome;
}

class StopThenContinueTest : public StopTest,
                             public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(StopThenContinueTest, NeverLeavesTheProcessStoppedButInTheHandlersGap) {
  const auto [request, watch] = GetParam();
  bool gap_asleep = false;
  bool gap_awake = false;
  for (int request_moment = 0;; ++request_moment) {
    bool resumed_once = false;
    for (int resumption_moment = request_moment == 0 ? 0 : 1;; ++resumption_moment) {
      SCOPED_TRACE("request at moment " + std::to_string(request_moment) + ", SIGCONT at moment " +
                   std::to_string(resumption_moment) + " after it");
      const StopThenContinueOutcome outcome =
          run_stop_then_continue({request, watch, request_moment, resumption_moment});
      if (!outcome.resumed) {
        break;  // the wait made fewer calls than that
      }
      resumed_once = true;
      EXPECT_EQ(outcome.stopped_after_it, outcome.in_the_gap) << "left stopped after the SIGCONT";
      (request_moment == 0 ? gap_asleep : gap_awake) |= outcome.in_the_gap;
    }
    if (!resumed_once) {
      break;
    }
  }
  EXPECT_EQ(gap_asleep, !watch) << "a request that came asleep";
  // SIGTSTP, the one a shell's kill -TSTP sends, meets no gap at all where
  // the system can watch for it.
  EXPECT_EQ(gap_asleep || gap_awake, request != SIGTSTP || !watch) << "any gap";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopThenContinueTest,
                         ::testing::Combine(::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                                            ::testing::ValuesIn(watch_cases())),
                         signal_and_watch_case_name);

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
  // What a shell does to the settings while the wait is stopped.
  std::function<void(FakeSystem&)> meanwhile;
  int key;         // the key the wait ends with
  long times_raw;  // the settings made raw, at the start and after
};

class UnseenStopTest : public KeyWaitTest, public ::testing::WithParamInterface<UnseenStopCase> {};

// A stop the wait could not see (SIGSTOP), with "q" typed before the wait
// is continued. If a shell changed the settings meanwhile (put its own
// back, or only the least number of bytes a read waits for, as `stty min
// 5` does), the wait is raw again over the settings it saved first,
// dropping what was typed under the shell's settings, and gives exactly
// those back at the end. If the terminal is still raw, it is left alone:
// "q" is the key, where going raw again would drop it and wait on.
TEST_P(UnseenStopTest, IsRawAgainOnceContinuedOnlyWhereTheSettingsChanged) {
  system_.while_stopped = [](FakeSystem& stopped) {
    GetParam().meanwhile(stopped);
    stopped.typed_before("q");
  };
  system_.sleeps = {delivered(SIGSTOP), typed("w")};
  EXPECT_EQ(wait(), GetParam().key);
  EXPECT_EQ(times(system_.log, "set raw"), GetParam().times_raw);
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(
    SettingsMeanwhile, UnseenStopTest,
    ::testing::Values(
        UnseenStopCase{"PutBackByAShell",
                       [](FakeSystem& stopped) { stopped.settings = cooked_settings(); }, 'w', 2},
        UnseenStopCase{"OnlyTheLeastBytesOfARead",
                       [](FakeSystem& stopped) { stopped.settings.c_cc[VMIN] = 5; }, 'w', 2},
        UnseenStopCase{"LeftRaw", [](FakeSystem&) {}, 'q', 1}),
    CaseName());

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

// With SIGTTIN at its default the background wait is stopped by it, the
// settings untouched, until the shell brings it to the foreground; then it
// goes raw and waits.
TEST_F(StopTest, InTheBackgroundIsStoppedUntilBroughtToTheForeground) {
  system_.foreground_group = other_group;
  while_stopped([](FakeSystem& stopped) { stopped.foreground_group = our_group; });
  system_.sleeps = {key_noting_the_settings("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(settings_at_stops_, (std::vector<std::string>{"saved"}));
  EXPECT_EQ(times(system_.log, "stopped by TTIN"), 1);
  EXPECT_EQ(settings_at_the_key_, "raw");
  expect_dispositions_back();
}

// With no foreground group at all the terminal is being taken from the
// session (the kernel clears its foreground group as the session leader
// leaves, just before the session loses it): no key can come, and the wait
// ends as for a lost terminal, without touching the settings.
TEST_F(KeyWaitTest, NoForegroundGroupEndsTheWaitAsALostTerminalDoes) {
  system_.foreground_group = no_foreground_group;
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"close"}));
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

struct TerminalLostCase {
  const char* name;
  bool hang_up_ignored;  // nohup
  // What tcgetpgrp tells as the wait gives the settings back: that the
  // terminal is no longer ours, or, in the instant the session leader
  // leaves it, that it has no foreground group.
  pid_t foreground_group;
};

class TerminalLostTest : public KeyWaitTest,
                         public ::testing::WithParamInterface<TerminalLostCase> {};

// The same in the foreground, where the kernel sends SIGHUP: the saved
// settings go back through the descriptor still held, whether SIGHUP ends the
// program or, ignored, a key ends the wait later.
TEST_P(TerminalLostTest, GivesTheSettingsBackInTheForeground) {
  const bool hang_up_ignored = GetParam().hang_up_ignored;
  if (hang_up_ignored) {
    system_.set_disposition(SIGHUP, SIG_IGN);
  }
  Sleep lost = hang_up_ignored ? typed("q") : delivered(SIGHUP);
  lost.meanwhile = [](FakeSystem& system) {
    system.foreground_group = GetParam().foreground_group;
  };
  system_.sleeps = {lost};
  EXPECT_EQ(wait(), hang_up_ignored ? 'q' : no_key);
  if (!hang_up_ignored) {
    EXPECT_EQ(system_.ended_by(), SIGHUP);
  }
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(HangUp, TerminalLostTest,
                         ::testing::Values(TerminalLostCase{"EndsIt", false, -1},
                                           TerminalLostCase{"IgnoredThenAKey", true, -1},
                                           TerminalLostCase{"EndsItAsTheLeaderLeaves", false,
                                                            no_foreground_group},
                                           TerminalLostCase{"IgnoredThenAKeyAsTheLeaderLeaves",
                                                            true, no_foreground_group}),
                         CaseName());

}  // namespace
}  // namespace interesse::platform::key_wait_testing
