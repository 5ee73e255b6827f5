// The key wait's signals, against the simulated terminal and process
// (fake_system.hpp): which signals it catches and which it leaves alone,
// and how each ending signal gives the terminal back and then ends the
// process, whenever it comes.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "case_names.hpp"
#include "fake_system.hpp"
#include "key_wait.hpp"

namespace interesse::platform::key_wait_testing {
namespace {

using testing_support::CaseName;
using testing_support::PrintTo;

TEST_F(KeyWaitTest, CaughtSignalsAreHeldBackOnlyUntilTheSleepBegins) {
  system_.sleeps = {Sleep{Sleep::interrupted, "", 0, {}}, typed("q")};
  EXPECT_EQ(wait(), 'q');
  // At each sleep the caught signals were held back and the sleep itself
  // let them in, so none could slip in unseen between the look and the sleep.
  EXPECT_EQ(system_.sleeps_with_signals_unheld, times(system_.log, "sleep"));
  EXPECT_GT(times(system_.log, "sleep"), 1) << "the interrupted sleep was not made again";
  EXPECT_EQ(system_.reads_with_signals_held, 0);
  expect_dispositions_back();
}

// What the dispositions are while the wait sleeps until the key.
Sleep key_noting_dispositions(std::map<int, void (*)(int)>& during) {
  Sleep key = typed("q");
  key.meanwhile = [&during](FakeSystem& system) { during = system.dispositions(); };
  return key;
}

// Signals ignored before the wait stay ignored while it sleeps and while it
// gives the settings back; the others are caught at both moments.
TEST_F(KeyWaitTest, SignalsIgnoredBeforeTheWaitStayIgnored) {
  // As under nohup, or for a background job of a shell without job control.
  std::vector<int> ignored{SIGHUP, SIGINT, SIGUSR1};
#ifdef SIGRTMIN
  ignored.push_back(SIGRTMIN);
#endif
  for (const int signal : ignored) {
    system_.set_disposition(signal, SIG_IGN);
  }
  std::map<int, void (*)(int)> asleep;
  std::map<int, void (*)(int)> giving_back;
  system_.sleeps = {Sleep{Sleep::interrupted, "", 0, {}}, key_noting_dispositions(asleep)};
  system_.as_the_settings_go_back = [&giving_back](FakeSystem& system) {
    giving_back = system.dispositions();
  };
  EXPECT_EQ(wait(), 'q');
  for (const auto& during : {asleep, giving_back}) {
    ASSERT_FALSE(during.empty()) << "the wait did not get there";
    for (const int signal : ignored) {
      EXPECT_EQ(during.at(signal), SIG_IGN) << signal_name(signal);
    }
    EXPECT_NE(during.at(SIGTERM), SIG_DFL) << "SIGTERM not caught";
    EXPECT_NE(during.at(SIGUSR2), SIG_DFL) << "SIGUSR2 not caught";
  }
  for (const int signal : ignored) {
    EXPECT_EQ(system_.disposition(signal), SIG_IGN) << signal_name(signal);
  }
  EXPECT_EQ(system_.disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(system_.disposition(SIGUSR2), SIG_DFL);
}

// A handler the program had before the wait (a sanitizer's, say).
void programs_own_handler(int /*signal*/) {}

// Faults of the program itself keep their disposition, default or not: a
// handler could only return to the faulting instruction, and the core file
// must show the fault where it happened. The wait does not touch them at
// all, while it does change the dispositions of the signals it catches.
TEST_F(KeyWaitTest, FaultSignalsAreLeftAlone) {
  const std::array faults{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
  system_.set_disposition(SIGSEGV, programs_own_handler);
  std::set<int> changed;
  system_.at_disposition_change = [&changed](FakeSystem&, int signal, void (*)(int)) {
    changed.insert(signal);
  };
  std::map<int, void (*)(int)> during;
  system_.sleeps = {key_noting_dispositions(during)};
  EXPECT_EQ(wait(), 'q');
  ASSERT_FALSE(during.empty()) << "the wait did not sleep until the key";
  ASSERT_TRUE(changed.contains(SIGTERM)) << "no change of a disposition was seen";
  for (const int signal : faults) {
    EXPECT_FALSE(changed.contains(signal)) << signal_name(signal);
    EXPECT_EQ(during.at(signal), signal == SIGSEGV ? programs_own_handler : SIG_DFL)
        << signal_name(signal);
  }
  EXPECT_EQ(system_.disposition(SIGSEGV), programs_own_handler);
}

bool is_caught(void (*disposition)(int)) {
  return disposition != SIG_DFL && disposition != SIG_IGN;
}

// During the wait every signal that would end the process has a handler,
// and so have the stop requests (SIGTSTP, SIGTTIN, SIGTTOU) and the
// resumption (SIGCONT); the faults and the signals that do nothing by
// default are left alone. The numbers the C library keeps for itself, for
// which it refuses a handler, are held back instead.
TEST_F(KeyWaitTest, EverySignalThatWouldEndTheProcessIsCaughtDuringTheWait) {
  const std::map<int, ByDefault> table = signals_by_default();
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_TRUE(table.contains(signal)) << "signal " << signal << " missing from the table";
  }
  std::map<int, void (*)(int)> during;
  sigset_t mask_during;
  sigemptyset(&mask_during);
  Sleep key = key_noting_dispositions(during);
  key.meanwhile = [&](FakeSystem& system) {
    during = system.dispositions();
    system.sigprocmask(SIG_BLOCK, nullptr, &mask_during);
  };
  system_.sleeps = {key};
  EXPECT_EQ(wait(), 'q');
  ASSERT_FALSE(during.empty()) << "the wait did not sleep until the key";
  for (const auto& [signal, by_default] : table) {
    const bool caught = is_caught(during.at(signal));
    const bool must_be_caught =
        by_default == ByDefault::ends || by_default == ByDefault::stops || signal == SIGCONT;
    EXPECT_EQ(caught, must_be_caught) << signal_name(signal);
    // Asleep, a stop request waits in the kernel where a watch sees it.
    const bool must_be_held = by_default == ByDefault::ends_kept_by_the_c_library ||
                              (by_default == ByDefault::stops && system_.signal_watch_opens);
    EXPECT_EQ(sigismember(&mask_during, signal) == 1, must_be_held)
        << signal_name(signal) << " asleep";
  }
  expect_dispositions_back();
}

class EverySignalTest : public KeyWaitTest, public ::testing::WithParamInterface<bool> {};

// Each of them, arriving during the wait, ends it: the terminal gets its
// settings back before the signal does what it does by default. This holds
// for the numbers the C library keeps too, whether or not the system can
// watch for them: where it cannot, the wait looks every moment, or one of
// them would wait until a key.
TEST_P(EverySignalTest, ThatWouldEndTheProcessGivesTheTerminalBackFirst) {
  for (const auto& [signal, by_default] : signals_by_default()) {
    if (by_default != ByDefault::ends && by_default != ByDefault::ends_kept_by_the_c_library) {
      continue;
    }
    SCOPED_TRACE(signal_name(signal));
    FakeSystem system;
    system.signal_watch_opens = GetParam();
    system.sleeps = {delivered(signal)};
    EXPECT_EQ(wait_at(system), no_key);
    EXPECT_EQ(system.ended_by(), signal);
    EXPECT_TRUE(in_order(system.log, {"set raw", "set saved", "ended by " + signal_name(signal)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, EverySignalTest, ::testing::ValuesIn(watch_cases()),
                         WatchCaseName());

// With a small stack limit a handler's frame may find no room below what
// the wait uses, and the kernel would end the process by SIGSEGV with the
// terminal raw: every handler runs on an alternate stack of its own, in
// place only during the wait.
TEST_F(KeyWaitTest, HandlersRunOnAStackOfTheirOwn) {
  system_.sleeps = {delivered(SIGTSTP), delivered(SIGCONT), delivered(SIGTERM)};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.ended_by(), SIGTERM);
  EXPECT_EQ(system_.handlers_on_the_process_stack, 0);
  expect_dispositions_back();
}

struct RefusedHandlerCase {
  const char* name;
  const char* call;
  // Per call to it: 0 lets the call through, an error makes it fail.
  std::deque<int> errors;
};

class RefusedHandlerTest : public KeyWaitTest,
                           public ::testing::WithParamInterface<RefusedHandlerCase> {};

// With the stack all but used up, the system may fail to tell a signal's
// disposition (EFAULT: no room for the C library's buffer), or refuse a
// handler. That signal would then end the process with the terminal raw,
// so the wait leaves the terminal as it is and ends at once, with every
// disposition back as it was. A pending key is not taken. Nothing happens
// but the refusal and the close.
TEST_P(RefusedHandlerTest, LeavesTheTerminalAloneAndEnds) {
  system_.errors[GetParam().call] = GetParam().errors;
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{std::string(GetParam().call) + " fails", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedHandlerTest,
    ::testing::Values(RefusedHandlerCase{"FirstDispositionUnknown", "sigaction HUP", {EFAULT}},
                      RefusedHandlerCase{
                          "StopRequestsDispositionUnknown", "sigaction TSTP", {EFAULT}},
                      RefusedHandlerCase{"HandlerRefused", "sigaction TERM", {0, EINVAL}}),
    CaseName());

class EndedBySignalTest : public KeyWaitTest, public ::testing::WithParamInterface<int> {
 protected:
  // The fake ends the process only by a signal at its default action.
  [[nodiscard]] std::string ended_by_it() const { return "ended by " + signal_name(GetParam()); }
};

// An ending signal during the wait: the settings go back and the signal's
// own disposition is in place before it acts and ends the process.
TEST_P(EndedBySignalTest, GivesTheTerminalBackThenActsByDefault) {
  system_.sleeps = {delivered(GetParam())};
  EXPECT_EQ(wait(), no_key);  // only because the fake's raise returns
  EXPECT_EQ(system_.ended_by(), GetParam());
  EXPECT_TRUE(in_order(system_.log, {"set raw", "set saved", ended_by_it()}));
  expect_dispositions_back();
}

// The signal comes while the settings are being given back after the key:
// it still ends the process, once everything is back.
TEST_P(EndedBySignalTest, ArrivingAfterTheKeyStillActs) {
  const int signal = GetParam();
  system_.sleeps = {typed("q")};
  system_.as_the_settings_go_back = [signal](FakeSystem& system) { system.send(signal); };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.ended_by(), signal);
  EXPECT_TRUE(in_order(system_.log, {"read", "set saved", ended_by_it()}));
}

// A background process stopped while it sets raw mode, then killed and
// continued (a shell's kill %1): the interrupted setting ends the wait,
// which neither sleeps nor touches the settings, which never changed.
TEST_P(EndedBySignalTest, ArrivingWhileRawModeIsSetActsAtOnce) {
  const int signal = GetParam();
  system_.as_it_goes_raw = [signal](FakeSystem& system) {
    system.send(signal);
    system.errors["tcsetattr"] = {EINTR};
  };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.ended_by(), signal);
  EXPECT_TRUE(in_order(system_.log, {"tcsetattr fails", ended_by_it()}));
  EXPECT_EQ(times(system_.log, "set raw"), 0);
  EXPECT_EQ(times(system_.log, "set saved"), 0);
  EXPECT_EQ(times(system_.log, "sleep"), 0);
}

// The signal comes while raw mode is being set, and the setting itself
// succeeds: the wait must see it before it goes to sleep, not only when a
// call is interrupted.
TEST_P(EndedBySignalTest, ArrivingWhileRawModeIsSetWithoutInterruptingActsAtOnce) {
  const int signal = GetParam();
  system_.as_it_goes_raw = [signal](FakeSystem& system) { system.send(signal); };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.ended_by(), signal);
  EXPECT_TRUE(in_order(system_.log, {"set raw", "set saved", ended_by_it()}));
  EXPECT_EQ(times(system_.log, "sleep"), 0);
}

// Every signal whose default action ends the process, not only the usual
// four: alarms, user signals, resource limits, the real-time signals and the
// numbers the C library keeps.
std::vector<int> ending_signals_delivered() {
  std::vector<int> signals{SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGALRM,
                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
  for (const auto& [signal, by_default] : signals_by_default()) {
    if (by_default == ByDefault::ends_kept_by_the_c_library) {
      signals.push_back(signal);
    }
  }
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#if INTERESSE_HAVE_SIGPWR
  signals.push_back(SIGPWR);
#endif
#if INTERESSE_HAVE_REALTIME_SIGNALS
  signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
#endif
  return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignalTest,
                         ::testing::ValuesIn(ending_signals_delivered()),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return signal_name(case_info.param);
                         });

// Stopped by SIGSTOP and sent a burst of signals, then continued: the
// kernel lets them all in at once. Each handler holds the other caught
// signals back, so they run one after another; nested, a frame for each
// signal would pile up on the alternate stack until it overflowed, and the
// kernel would end the program by SIGSEGV with the terminal raw. The burst
// ends the wait by the lowest of its signals, the one the kernel delivers
// first, once the settings are back.
TEST_F(KeyWaitTest, ABurstLetInAtOnceRunsTheHandlersOneAfterAnother) {
  system_.while_stopped = [](FakeSystem& stopped) {
    for (const int signal : ending_signals_delivered()) {
      stopped.send(signal);
    }
  };
  system_.sleeps = {delivered(SIGSTOP)};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.deepest_handler_nesting, 1);
  EXPECT_EQ(system_.ended_by(), SIGHUP);
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

// Ending signals in a burst, or at awkward moments: none is swallowed, and
// whichever ends the process finds the program's output delivered and the
// terminal's settings back.
struct BurstCase {
  const char* name;
  bool key;  // the wait ends with a key, else with a signal
  // When the second signal (SIGTERM) comes: as this disposition is set.
  int disposition_changed;
  bool to_default;  // the disposition being set back, else being caught
};

class SignalBurstTest : public KeyWaitTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(SignalBurstTest, NoSignalIsSwallowedAndNoOutputIsLost) {
  const BurstCase& burst = GetParam();
  system_.sleeps = {burst.key ? typed("q") : delivered(SIGTERM)};
  bool sent = false;
  system_.at_disposition_change = [&](FakeSystem& system, int signal, void (*handler)(int)) {
    if (!sent && signal == burst.disposition_changed && (handler == SIG_DFL) == burst.to_default) {
      sent = true;
      system.send(SIGTERM);
    }
  };
  static_cast<void>(wait());
  ASSERT_TRUE(sent);
  EXPECT_EQ(system_.ended_by(), SIGTERM) << "the signal was swallowed";
  EXPECT_EQ(system_.output_delivered_at, 0) << "the output was not out when the process ended";
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBurstTest,
                         ::testing::Values(
                             // Before its handler is in place, right after the closing notice.
                             BurstCase{"BeforeTheHandlersAreInPlace", true, SIGHUP, false},
                             // A second SIGTERM just after the first, once the defaults are back.
                             BurstCase{"SecondOneOnceTheDefaultsAreBack", false, SIGTERM, true},
                             // Just after the key, while the dispositions go back: SIGHUP's goes
                             // back first, while SIGTERM is still caught.
                             BurstCase{"AfterTheKeyWhileTheDispositionsGoBack", true, SIGHUP,
                                       true}),
                         CaseName());

}  // namespace
}  // namespace interesse::platform::key_wait_testing
