// Starting a program and learning how it ended: what every test that runs a
// program relies on.

#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"

namespace interesse::testing_support {
namespace {

using namespace std::chrono_literals;

// A row's exit_status and signal follow ChildEnd's convention: a normal exit leaves signal at 0, a
// death by signal leaves exit_status at -1.
struct Ending {
  const char* what;
  std::vector<std::string> arguments;
  int exit_status;
  int signal;
};

TEST(ChildProcessTest, ReportsHowTheProgramEnded) {
  const std::vector<Ending> endings = {
      {"exit status", {"sh", "-c", "exit 3"}, 3, 0},
      {"signal", {"sh", "-c", "kill -TERM $$"}, -1, SIGTERM},
      {"no such file", {"/nonexistent/interesse-program"}, 127, 0},
      {"no such program on PATH", {"interesse-no-such-program"}, 127, 0},
  };
  // In the signal row $$ expands to the shell's own process id, so the shell ends itself. The last
  // two rows fail to start with and without a slash in the name, and both come back as status 127,
  // not as an exception in the parent.
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    const ChildEnd end = wait_for_child(start_child({.arguments = ending.arguments}));
    EXPECT_EQ(end.exit_status, ending.exit_status);
    EXPECT_EQ(end.signal, ending.signal);
    // Holds even where no program started, since the forked child has used memory of its own by
    // then.
    EXPECT_GT(end.peak_memory_kib, 0);
  }
}

TEST(ChildProcessTest, TimeLimitKillsOnlyAProgramThatRunsOn) {
  const auto started = std::chrono::steady_clock::now();
  // Were the limit ignored, sleep would end by itself after 30 s with signal 0. The 10 s bound
  // below sits between 200 ms and 30 s, which leaves room for a slow machine.
  const ChildEnd killed = wait_for_child(start_child({.arguments = {"sleep", "30"}}), 200ms);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  const ChildEnd in_time = wait_for_child(start_child({.arguments = {"sh", "-c", "exit 0"}}), 10s);
  EXPECT_EQ(in_time.exit_status, 0);
  EXPECT_EQ(in_time.signal, 0);
}

TEST(ChildProcessTest, WaitingForAProcessThatIsNotAChildThrows) {
  // A process is never its own child, so the wait fails at once instead of blocking.
  EXPECT_THROW(static_cast<void>(wait_for_child(getpid())), std::system_error);
}

class ChildProcessFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the name needs a writable array; the zeros after
    // it end the string.
    std::array<char, 64> name{"/tmp/interesse-child-XXXXXX"};
    // A failure here leaves directory_ empty, which TearDown takes to mean that there is nothing
    // to remove.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    directory_ = name.data();
  }

  void TearDown() override {
    if (!directory_.empty()) {
      std::filesystem::remove_all(directory_);
    }
  }

  [[nodiscard]] std::string file(const std::string& name) const { return directory_ + "/" + name; }

  // A shell script that ends with the given status.
  void write_script(const std::string& path, int status,
                    std::filesystem::perms permissions = std::filesystem::perms::owner_all) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // permissions change and before anyone runs the script.
    std::ofstream(path) << "#!/bin/sh\nexit " << status << "\n";
    std::filesystem::permissions(path, permissions);
  }

  [[nodiscard]] static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string directory_;
};

// The lookup follows the PATH the program gets, not this process's, and
// passes over a directory entry that is not an executable file.
TEST_F(ChildProcessFilesTest, LooksUpAProgramNameInThePathItGets) {
  // The entries passed over come before the real one: a directory of that name in first, a script
  // without execute permission in second. The scripts' statuses differ, 0 and 7, so the result
  // tells which one ran.
  std::filesystem::create_directory(file("first"));
  std::filesystem::create_directory(file("first/interesse-probe"));
  std::filesystem::create_directory(file("second"));
  write_script(file("second/interesse-probe"), 0, std::filesystem::perms::owner_read);
  std::filesystem::create_directory(file("third"));
  write_script(file("third/interesse-probe"), 7);

  const std::string path =
      "PATH=/nonexistent:" + file("first") + ":" + file("second") + ":" + file("third");
  const ChildEnd found = wait_for_child(start_child({
      .arguments = {"interesse-probe"},
      .environment = std::vector<std::string>{path},
  }));
  EXPECT_EQ(found.exit_status, 7);

  // With the same name but a PATH without the test's directories, the lookup must fail, so the 7
  // above came from the PATH given.
  const ChildEnd not_found = wait_for_child(start_child({
      .arguments = {"interesse-probe"},
      .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
  }));
  EXPECT_EQ(not_found.exit_status, 127);
}

// The preparation runs in the child before the program; the program gets
// exactly the environment given, or by default this process's own.
TEST_F(ChildProcessFilesTest, PreparesTheChildAndPassesTheEnvironment) {
  ASSERT_EQ(setenv("INTERESSE_CHILD_TEST_OWN", "own", 1), 0);
  const auto run = [this](const std::string& output,
                          std::optional<std::vector<std::string>> environment) {
    // Built before the fork, so that the preparation only reads the finished string and allocates
    // nothing in the child.
    const std::string path = file(output);
    return wait_for_child(start_child({
        .arguments = {"/bin/sh", "-c", R"(printf '%s|%s' "$GREETING" "$INTERESSE_CHILD_TEST_OWN")"},
        .environment = std::move(environment),
        .prepare =
            [&] {
              const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              // The program inherits standard output across exec, so what printf writes lands in
              // the file.
              dup2(fd, STDOUT_FILENO);
              close(fd);
            },
    }));
  };

  // The given environment replaces the inherited one: the variable set above is missing, and
  // nothing follows the bar.
  EXPECT_EQ(run("given", std::vector<std::string>{"GREETING=ciao"}).exit_status, 0);
  EXPECT_EQ(contents(file("given")), "ciao|");
  EXPECT_EQ(run("own", std::nullopt).exit_status, 0);
  EXPECT_EQ(contents(file("own")), "|own");
  // Later tests in this process would otherwise inherit the variable.
  unsetenv("INTERESSE_CHILD_TEST_OWN");
}

}  // namespace
}  // namespace interesse::testing_support
