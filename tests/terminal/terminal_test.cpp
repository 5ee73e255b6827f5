// The program at a real terminal: a tmux pane, typed at with send-keys and
// read with capture-pane. Each run goes through terminal_runner, which
// reports how the program ended, the terminal's settings before and after,
// and what a shell would read from the terminal next.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "case_names.hpp"
#include "dialogue_texts.hpp"
#include "gtest/gtest.h"
#include "program_run.hpp"
#include "signal_names.hpp"
#include "terminal_settings.hpp"
#include "tmux_terminal.hpp"

namespace interesse::terminal_testing {
namespace {

const std::string program = INTERESSE_PROGRAM;
const std::string runner = TERMINAL_RUNNER;

namespace dialogue = testing_support::dialogue;
using testing_support::CaseName;
using testing_support::PrintTo;

// A text as a screen row shows it: a row ends at its last character, so the
// prompts' trailing space does not show.
std::string as_shown(std::string_view text) {
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

const std::string opening_line(dialogue::opening_line);
const std::string capital_prompt = as_shown(dialogue::capital_prompt);
const std::string rate_prompt = as_shown(dialogue::rate_prompt);
const std::string result_text(dialogue::result_text);
const std::string closing_notice(dialogue::closing_notice);
const int closing_notice_width = static_cast<int>(closing_notice.size());

// How long to watch for something that must not happen (the wait ending by
// itself). Whatever would end it wrongly is there already when this starts.
constexpr auto settle_time = 300ms;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_is_available()) {
      // CI installs tmux: there a missing tmux is a fault, not a reason to skip.
      if (std::getenv("CI") != nullptr) {
        FAIL() << "tmux is not installed, and CI must run these tests";
      }
      GTEST_SKIP() << "tmux is not installed";
    }
    std::array<char, 64> name{"/tmp/interesse-terminal-XXXXXX"};
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    directory_ = name.data();
  }

  void TearDown() override {
    terminal_.reset();
    // A program that failed to end is not left running behind the test.
    const std::string pid_text = directory_.empty() ? "" : read_file(file("report.pid"));
    if (!pid_text.empty()) {
      const auto pid = static_cast<pid_t>(std::stol(pid_text));
      if (process_state(pid) != '\0' && !std::filesystem::exists(file("report"))) {
        kill(pid, SIGKILL);
      }
    }
    if (!directory_.empty()) {
      std::filesystem::remove_all(directory_);
    }
  }

  [[nodiscard]] std::string file(const std::string& name) const { return directory_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name)) << text;
  }

  // The program on the pane's terminal. Standard input and output are "tty",
  // "closed", or a file in the scratch directory.
  // In the background, the program's process group does not get the
  // terminal and starts with SIGTTIN and SIGTTOU ignored.
  void start(const std::string& input = "tty", const std::string& output = "tty",
             bool background = false) {
    const auto where = [this](const std::string& stream) {
      return stream == "tty" || stream == "closed" ? stream : file(stream);
    };
    terminal_ = std::make_unique<TmuxTerminal>(
        quoted(runner) + " " + quoted(file("report")) + " " + quoted(where(input)) + " " +
            quoted(where(output)) + " " + quoted(program) + (background ? " background" : ""),
        directory_);
  }

  // An interactive bash with job control, a plain prompt, and its job
  // messages ("Stopped") untranslated.
  void start_shell() {
    terminal_ = std::make_unique<TmuxTerminal>(
        "env LC_ALL=C PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i", directory_);
    ASSERT_TRUE(screen_shows("$"));
  }

  [[nodiscard]] const TmuxTerminal& terminal() const { return *terminal_; }

  [[nodiscard]] pid_t program_process() const {
    std::string text;
    eventually([&] {
      text = read_file(file("report.pid"));
      return !text.empty();
    });
    return static_cast<pid_t>(std::stol(text));
  }

  // The settings the runner found before it started the program.
  [[nodiscard]] std::string settings_before() const {
    std::istringstream text(read_file(file("report.pid")));
    std::string line;
    std::getline(text, line);
    std::getline(text, line);
    return line;
  }

  [[nodiscard]] std::string settings_now() const {
    return settings_text(settings_of(terminal().device()));
  }

  [[nodiscard]] bool terminal_becomes_raw() const {
    return eventually([&] { return is_raw(settings_of(terminal().device())); });
  }

  // The screen as it is now, for a failure's message.
  [[nodiscard]] std::string screen_text() const {
    std::string text;
    for (const std::string& line : terminal().screen()) {
      text += line + "\n";
    }
    return text;
  }

  // How many times the text is on the screen now.
  [[nodiscard]] int times_on_screen(const std::string& text) const {
    int times = 0;
    for (const std::string& line : terminal().screen()) {
      for (std::size_t at = line.find(text); at != std::string::npos;
           at = line.find(text, at + text.size())) {
        ++times;
      }
    }
    return times;
  }

  [[nodiscard]] bool screen_shows(const std::string& text, int times = 1) const {
    return eventually([&] { return times_on_screen(text) >= times; });
  }

  [[nodiscard]] bool cursor_reaches(std::pair<int, int> position) const {
    return eventually([&] { return terminal().cursor() == position; });
  }

  // Whether the program is still running after a while.
  [[nodiscard]] bool still_waiting(pid_t pid) const {
    std::this_thread::sleep_for(settle_time);
    const char state = process_state(pid);
    return state != '\0' && state != 'Z' && !std::filesystem::exists(file("report"));
  }

  [[nodiscard]] std::map<std::string, std::string> report() const {
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file("report")); }))
        << "the program did not end";
    return read_report(file("report"));
  }

  // Ended as expected, the terminal has its settings back and no byte is
  // left for the shell.
  void expect_clean_end(const std::string& ended) const {
    const auto outcome = report();
    EXPECT_EQ(outcome.at("ended"), ended);
    EXPECT_EQ(outcome.at("after"), outcome.at("before")) << "terminal settings changed";
    EXPECT_EQ(outcome.at("unread"), "") << "bytes left for the shell (hex)";
  }

  // The dialogue with standard input from a file, up to the key wait.
  pid_t run_up_to_key_wait() {
    write("input", "1000\n5\n");
    start("input");
    const pid_t pid = program_process();
    EXPECT_TRUE(terminal_becomes_raw());
    return pid;
  }

  std::string directory_;
  std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_F(TerminalTest, TypedDialogueFillsTheScreenAndWaitsAfterTheNotice) {
  start();
  // Each prompt is on the screen, the cursor right after its blank, before
  // anything is typed.
  ASSERT_TRUE(cursor_reaches({static_cast<int>(capital_prompt.size()) + 1, 2}));
  EXPECT_EQ(terminal().screen()[2], capital_prompt);
  terminal().type("1000");
  terminal().press({"Enter"});
  ASSERT_TRUE(cursor_reaches({static_cast<int>(rate_prompt.size()) + 1, 4}));
  EXPECT_EQ(terminal().screen()[4], rate_prompt);
  terminal().type("5");
  terminal().press({"Enter"});

  ASSERT_TRUE(terminal_becomes_raw());
  std::vector<std::string> expected(24);
  expected[0] = opening_line;
  expected[2] = capital_prompt + " 1000";
  expected[4] = rate_prompt + " 5";
  expected[6] = result_text + "1050";
  expected[23] = closing_notice;
  EXPECT_EQ(terminal().screen(), expected);
  EXPECT_EQ(terminal().cursor(), std::make_pair(closing_notice_width, 23));

  terminal().press({"q"});
  expect_clean_end("exit 0");
  EXPECT_EQ(terminal().screen(), expected) << "the key was echoed";
}

struct StandardStreams {
  const char* input;
  const char* output;
};

class StandardStreamsTest : public TerminalTest,
                            public ::testing::WithParamInterface<StandardStreams> {};

// The key comes from the terminal whatever standard input and output are;
// text left in standard input ("7" and the lines after it) does not end the
// wait.
TEST_P(StandardStreamsTest, KeyWaitReadsTheTerminalNotStandardInput) {
  write("input", "1000\n5 7\n8\n9\n");
  start(GetParam().input, GetParam().output);
  const pid_t pid = program_process();
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    InputAndOutput, StandardStreamsTest,
    ::testing::Values(StandardStreams{"input", "tty"}, StandardStreams{"closed", "tty"},
                      StandardStreams{"input", "output"}, StandardStreams{"input", "closed"}),
    [](const ::testing::TestParamInfo<StandardStreams>& case_info) {
      const auto kind = [](const std::string& stream) -> std::string {
        return stream == "tty" ? "Terminal" : stream == "closed" ? "Closed" : "File";
      };
      return "Input" + kind(case_info.param.input) + "Output" + kind(case_info.param.output);
    });

TEST_F(TerminalTest, WithInputFromAFileTheScreenHoldsOnlyTheProgramsLines) {
  write("input", "1000\n5 7\n");
  start("input");
  ASSERT_TRUE(terminal_becomes_raw());
  std::vector<std::string> expected(24);
  expected[0] = opening_line;
  expected[2] = capital_prompt;
  expected[3] = rate_prompt;
  expected[4] = result_text + "1050";
  expected[21] = closing_notice;
  EXPECT_EQ(terminal().screen(), expected);
  EXPECT_EQ(terminal().cursor(), std::make_pair(closing_notice_width, 21));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

class AnyKeyTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

// Any key ends the wait with status 0, also the ones a terminal would
// otherwise turn into signals, flow control or the end of input. It is not
// echoed and needs no Enter.
TEST_P(AnyKeyTest, EndsTheWait) {
  run_up_to_key_wait();
  terminal().press({GetParam()});
  expect_clean_end("exit 0");
  EXPECT_EQ(terminal().screen()[21], closing_notice) << "the key was echoed";
  EXPECT_EQ(terminal().cursor(), std::make_pair(closing_notice_width, 21));
}

INSTANTIATE_TEST_SUITE_P(Keys, AnyKeyTest,
                         ::testing::Values("q", "C-c", "C-z", "C-\\", "C-d", "C-s", "Enter",
                                           "Escape", "Space"),
                         [](const ::testing::TestParamInfo<const char*>& case_info) {
                           std::string name;
                           for (const char c : std::string(case_info.param)) {
                             name += c == '-' ? "_" : c == '\\' ? "Backslash" : std::string(1, c);
                           }
                           return name;
                         });

struct SeveralBytes {
  const char* name;
  std::vector<std::string> bytes;  // in hex, or one tmux key name
  bool by_key_name = false;
};

class SeveralBytesTest : public TerminalTest, public ::testing::WithParamInterface<SeveralBytes> {};

// A key of several bytes is one key: all its bytes go with it, none is left
// for the shell.
TEST_P(SeveralBytesTest, IsOneKey) {
  run_up_to_key_wait();
  if (GetParam().by_key_name) {
    terminal().press(GetParam().bytes);
  } else {
    terminal().send_bytes(GetParam().bytes);
  }
  expect_clean_end("exit 0");
  EXPECT_EQ(terminal().screen()[21], closing_notice) << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SeveralBytesTest,
    ::testing::Values(SeveralBytes{"Up", {"1b", "5b", "41"}},
                      SeveralBytes{"UpInApplicationMode", {"1b", "4f", "41"}},
                      SeveralBytes{"F5", {"1b", "5b", "31", "35", "7e"}},
                      SeveralBytes{"ShiftF12", {"1b", "5b", "32", "34", "3b", "32", "7e"}},
                      SeveralBytes{"EGraveInUtf8", {"c3", "a8"}},
                      SeveralBytes{"EuroSignInUtf8", {"e2", "82", "ac"}},
                      SeveralBytes{"AltX", {"1b", "78"}},
                      SeveralBytes{.name = "TmuxUp", .bytes = {"Up"}, .by_key_name = true},
                      SeveralBytes{.name = "TmuxF5", .bytes = {"F5"}, .by_key_name = true},
                      SeveralBytes{
                          .name = "TmuxPageDown", .bytes = {"PageDown"}, .by_key_name = true}),
    CaseName());

// The rest of the rate's line was read with it; what was typed after it,
// before the wait began, is not the key and is dropped.
TEST_F(TerminalTest, KeysTypedBeforeTheWaitAreDropped) {
  start();
  ASSERT_TRUE(screen_shows(capital_prompt));
  terminal().type("1000");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(rate_prompt));
  terminal().type("5 7");
  terminal().press({"Enter", "x", "y", "Up"});
  const pid_t pid = program_process();
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

class EndingSignalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

// From outside during the wait: the terminal gets its settings back, then
// the program ends by the signal itself.
TEST_P(EndingSignalTest, GivesTheTerminalBackThenEndsTheProgram) {
  const pid_t pid = run_up_to_key_wait();
  ASSERT_EQ(kill(pid, GetParam()), 0);
  expect_clean_end("signal " + std::to_string(GetParam()));
}

// With standard output to a file the program's last characters, after its
// last line end, are held until the key wait begins, which delivers them
// first: the signal finds them in the file.
TEST_P(EndingSignalTest, DeliversHeldOutputFirst) {
  write("input", "1000\n5\n");
  start("input", "output");
  const pid_t pid = program_process();
  ASSERT_TRUE(terminal_becomes_raw());
  ASSERT_EQ(kill(pid, GetParam()), 0);
  expect_clean_end("signal " + std::to_string(GetParam()));
  const std::string output = read_file(file("output"));
  EXPECT_EQ(output.substr(0, opening_line.size()), opening_line);
  EXPECT_TRUE(output.ends_with("1050" + std::string(17, '\n') + closing_notice))
      << "standard output ends with: "
      << output.substr(output.size() - std::min<std::size_t>(output.size(), 40));
}

// Every signal whose default action ends the process, not only the four a
// terminal sends. The real-time signal is not a constant: its name is its
// offset.
std::vector<int> ending_signals_sent() {
  std::vector<int> signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU};
#if INTERESSE_HAVE_REALTIME_SIGNALS
  signals.push_back(SIGRTMIN + 1);
#endif
  return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(ending_signals_sent()),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return testing_support::signal_name(case_info.param);
                         });

// With no descriptor to spare /dev/tty cannot be opened; standard input and
// output are the terminal, and the wait uses them.
TEST_F(TerminalTest, WaitsAtAStandardDescriptorWhenNoDescriptorIsLeft) {
  start();
  ASSERT_TRUE(screen_shows(capital_prompt));
  // Only the soft limit: the hard one could not be raised again.
  rlimit usual{};
  ASSERT_EQ(prlimit(program_process(), RLIMIT_NOFILE, nullptr, &usual), 0);
  const rlimit three{3, usual.rlim_max};
  ASSERT_EQ(prlimit(program_process(), RLIMIT_NOFILE, &three, nullptr), 0);
  terminal().type("1000");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(rate_prompt));
  terminal().type("5");
  terminal().press({"Enter"});
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(program_process()));
  // The wait has its descriptor; the limit goes back so that the sanitizers'
  // checks at exit can open the files they read.
  ASSERT_EQ(prlimit(program_process(), RLIMIT_NOFILE, &usual, nullptr), 0);
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

// Started in the background with SIGTTIN and SIGTTOU ignored, while the
// foreground job has typed input pending: the wait ends as a background
// read does, with the terminal's settings untouched and the typed input
// still there for the foreground job.
TEST_F(TerminalTest, BackgroundWaitLeavesTheForegroundJobsTerminalAlone) {
  ASSERT_EQ(mkfifo(file("input").c_str(), 0600), 0);
  start("input", "output", true);
  static_cast<void>(program_process());
  terminal().type("abc");
  ASSERT_TRUE(screen_shows("abc"));
  {
    std::ofstream answers(file("input"));
    answers << "1000\n5\n";
  }
  const auto outcome = report();
  EXPECT_EQ(outcome.at("ended"), "exit 0");
  EXPECT_EQ(outcome.at("after"), outcome.at("before")) << "terminal settings changed";
  EXPECT_EQ(outcome.at("unread"), "616263") << "the foreground job's typed input (hex)";
  EXPECT_TRUE(read_file(file("output")).ends_with(closing_notice));
}

// SIGTSTP from outside: the terminal has its settings back while the
// program is stopped; once continued it is raw again and the wait goes on.
TEST_F(TerminalTest, StopRequestGivesTheTerminalBackUntilContinued) {
  const pid_t pid = run_up_to_key_wait();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  EXPECT_EQ(settings_now(), settings_before());

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

// SIGSTOP cannot be caught: whoever had the terminal meanwhile may have
// changed its settings; once continued the wait is raw again.
TEST_F(TerminalTest, WaitIsRawAgainAfterAStopItCouldNotSee) {
  const pid_t pid = run_up_to_key_wait();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  // What a shell does when its job stops: the terminal back to its settings.
  {
    const int fd = open(terminal().device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios mode = settings_of(terminal().device());
    mode.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
    close(fd);
  }
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

// The terminal goes away during the wait (the window is closed): the wait
// ends instead of reading a terminal that can never give a key.
TEST_F(TerminalTest, HangUpEndsTheWait) {
  run_up_to_key_wait();
  terminal().close_pane();
  const auto outcome = report();
  EXPECT_EQ(outcome.at("ended"), "exit 0");
}

TEST_F(TerminalTest, PromptsTakeLineEditingAndWaitPastEmptyLines) {
  start();
  ASSERT_TRUE(screen_shows(capital_prompt));
  // Enter on an empty line: still waiting for the capital, no new prompt.
  terminal().press({"Enter"});
  std::this_thread::sleep_for(settle_time);
  EXPECT_EQ(times_on_screen(capital_prompt), 1);
  EXPECT_EQ(times_on_screen(rate_prompt), 0);
  terminal().type("1009");
  terminal().press({"BSpace"});
  terminal().type("0");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(rate_prompt));
  terminal().type("5");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(result_text + "1050"));
  ASSERT_TRUE(terminal_becomes_raw());
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

struct TypedWithEnd {
  const char* name;
  std::vector<std::string> at_capital;
  std::vector<std::string> at_rate;
  const char* result;
};

class EndOfInputTest : public TerminalTest, public ::testing::WithParamInterface<TypedWithEnd> {};

// Ctrl-D ends standard input: the dialogue runs to the end without waiting
// at the rate prompt, standard input is not read again although the
// terminal would give more, and the key wait still waits.
TEST_P(EndOfInputTest, DialogueRunsToTheKeyWait) {
  start();
  ASSERT_TRUE(screen_shows(capital_prompt));
  terminal().press(GetParam().at_capital);
  if (!GetParam().at_rate.empty()) {
    ASSERT_TRUE(screen_shows(rate_prompt));
    terminal().press(GetParam().at_rate);
  }
  ASSERT_TRUE(screen_shows(closing_notice));
  const std::vector<std::string> screen = terminal().screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), result_text + GetParam().result), 1);
  const pid_t pid = program_process();
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_clean_end("exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    CtrlD, EndOfInputTest,
    ::testing::Values(
        TypedWithEnd{"OnTheCapitalsEmptyLine", {"C-d"}, {}, "0"},
        TypedWithEnd{"TwiceAfter1000", {"1", "0", "0", "0", "C-d", "C-d"}, {}, "1000"},
        TypedWithEnd{"AtTheRateAfter1000", {"1", "0", "0", "0", "Enter"}, {"C-d"}, "1000"}),
    CaseName());

class JobControlTest : public TerminalTest {
 protected:
  // Runs a command line at the shell's prompt.
  void enter(const std::string& command_line) const {
    terminal().type(command_line);
    terminal().press({"Enter"});
  }

  // Once the job has ended, the exit status of the last command and whether
  // `stty -g` now matches what it said before the program started. A line
  // typed while the job still waits would go with its key: the wait drops
  // what follows the key, so that none of it reaches the shell.
  void expect_status_and_same_settings(pid_t job, const std::string& status) const {
    ASSERT_TRUE(eventually([&] {
      const char state = process_state(job);
      return state == 'Z' || state == '\0';
    })) << "the job did not end";
    enter("echo \"status $?\"; stty -g > after");
    EXPECT_TRUE(screen_shows("status " + status)) << "the screen:\n" << screen_text();
    EXPECT_TRUE(eventually([&] { return !read_file(file("after")).empty(); }));
    EXPECT_EQ(read_file(file("after")), read_file(file("before")));
  }

  [[nodiscard]] pid_t job_process() const {
    pid_t pid = -1;
    eventually([&] {
      pid = child_named(terminal().pane_process(), "interesse");
      return pid > 0;
    });
    return pid;
  }
};

// Started in the background with its answers from a file, the program is
// stopped at the key wait, by its read from the background (SIGTTIN), and
// goes on after fg.
TEST_F(JobControlTest, BackgroundRunStopsAtTheKeyWaitAndGoesOnAfterFg) {
  write("input", "1000\n5\n");
  start_shell();
  enter("set -b; stty -g > before; " + quoted(program) + " < input &");
  const pid_t pid = job_process();
  ASSERT_TRUE(screen_shows("Stopped"));
  EXPECT_EQ(process_state(pid), 'T');
  enter("fg");
  ASSERT_TRUE(terminal_becomes_raw());
  EXPECT_TRUE(still_waiting(pid));
  terminal().press({"q"});
  expect_status_and_same_settings(pid, "0");
}

// Started in the background, the program is stopped when it reads its
// first answer, and the dialogue goes on after fg.
TEST_F(JobControlTest, BackgroundRunStopsAtThePromptAndGoesOnAfterFg) {
  start_shell();
  enter("set -b; stty -g > before; " + quoted(program) + " &");
  const pid_t pid = job_process();
  ASSERT_TRUE(screen_shows("Stopped"));
  enter("fg");
  terminal().type("1000");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(rate_prompt));
  terminal().type("5");
  terminal().press({"Enter"});
  ASSERT_TRUE(screen_shows(result_text + "1050"));
  ASSERT_TRUE(terminal_becomes_raw());
  terminal().press({"q"});
  expect_status_and_same_settings(pid, "0");
}

// Stopped from outside during the wait, sent on in the background with bg
// (where it is stopped again, at its read from the background), then
// brought back with fg: the wait goes on and ends cleanly.
TEST_F(JobControlTest, WaitGoesOnAfterAStopThenBgThenFg) {
  write("input", "1000\n5\n");
  start_shell();
  enter("set -b; stty -g > before; " + quoted(program) + " < input");
  const pid_t pid = job_process();
  ASSERT_TRUE(terminal_becomes_raw());
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(screen_shows("Stopped"));
  enter("bg");
  // Stopped again, by its read from the background.
  ASSERT_TRUE(screen_shows("Stopped", 2));
  EXPECT_EQ(process_state(pid), 'T');
  enter("fg");
  ASSERT_TRUE(terminal_becomes_raw());
  terminal().press({"q"});
  expect_status_and_same_settings(pid, "0");
}

// Without a controlling terminal (a service, a CI job) the wait returns at
// once and the run ends with status 0. The program runs as the end-to-end
// tests run it, in a session of its own.
TEST(NoTerminalTest, KeyWaitReturnsAtOnce) {
  testing_support::RunOptions options;
  options.input = "1000\n5\n";
  options.time_limit_seconds = 10;
  const testing_support::RunResult run = testing_support::run_program(options);
  ASSERT_NE(run.signal, SIGKILL) << "the key wait did not return";
  EXPECT_EQ(run.exit_status, 0) << "ended by signal " << run.signal;
}

}  // namespace
}  // namespace interesse::terminal_testing
