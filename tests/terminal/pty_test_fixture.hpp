#pragma once

// What the pseudo-terminal tests share: the program answering from a file
// and writing to one in a scratch folder, and how they tell that the wait
// has gone raw and that the program ended cleanly.

#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pty_session.hpp"
#include "terminal_settings.hpp"
#include "tmux_terminal.hpp"

namespace interesse::terminal_testing {

// The program under test: the one built beside the tests, or another with
// the same promises named in INTERESSE_PROGRAM_UNDER_TEST (the Debian
// package's, once installed).
inline const std::string program = [] {
  const char* other = std::getenv("INTERESSE_PROGRAM_UNDER_TEST");
  return std::string(other != nullptr ? other : INTERESSE_PROGRAM);
}();

// How long a wait may take to end once it should: far more than it needs.
constexpr auto ending_time = 5s;
// How long to watch for something that must not happen (the wait ending by
// itself). Whatever would end it wrongly is there already when this starts.
constexpr auto settle_time = 300ms;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<char, 64> name{"/tmp/interesse-pty-XXXXXX"};
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    directory_ = name.data();
    std::ofstream(file("input")) << "1000\n5\n";
  }

  void TearDown() override { std::filesystem::remove_all(directory_); }

  [[nodiscard]] std::string file(const std::string& name) const { return directory_ + "/" + name; }

  // The program answering from a file and writing to one.
  [[nodiscard]] PtyJob job() const {
    return {.program = program, .input = file("input"), .output = file("output")};
  }

  // The terminal's settings, and whether the key wait has made it raw.
  static std::string settings_now(const PtySession& session) {
    return settings_text(settings_of(session.device()));
  }
  static bool becomes_raw(const PtySession& session) {
    return eventually([&] { return is_raw(settings_of(session.device())); });
  }

  // The program ends in time, by the signal given (0: with exit status 0),
  // and the terminal has the settings it had before the program started.
  static void expect_clean_end(PtySession& session, int signal) {
    const auto end = session.end_within(ending_time);
    ASSERT_TRUE(end) << "the program did not end; it used "
                     << cpu_time_of(session.program()).count() << " ms of processor time";
    if (signal != 0) {
      EXPECT_EQ(end->signal, signal);
    } else {
      EXPECT_EQ(end->exit_status, 0);
    }
    EXPECT_EQ(settings_now(session), settings_text(session.settings_before()));
  }

  std::string directory_;
};

}  // namespace interesse::terminal_testing
