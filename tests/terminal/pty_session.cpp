#include "pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "tmux_terminal.hpp"

namespace interesse::terminal_testing {

namespace {

using namespace std::chrono_literals;

void fail_on(bool failed, const char* what) {
  if (failed) {
    throw std::system_error(errno, std::generic_category(), what);
  }
}

// Everything the forked processes need, made before the fork: after it only
// async-signal-safe calls are made.
struct Prepared {
  std::string device;
  std::vector<std::string> arguments;
  PtyJob job;
  int report = -1;
  std::vector<char*> argv{};
  std::vector<std::string> environment{};
  std::vector<char*> envp{};
};

void redirect(int fd, const std::string& path, int flags) {
  const int file = ::open(path.c_str(), flags, 0644);
  if (file >= 0) {
    ::dup2(file, fd);
    ::close(file);
  }
}

// In the program's process: the job's process group, the terminal for it
// unless it runs in the background, its signals, limits and streams.
[[noreturn]] void become_program(const Prepared& prepared, int terminal) {
  ::setpgid(0, 0);
  if (!prepared.job.background) {
    ::tcsetpgrp(terminal, ::getpgrp());
  }
  ::signal(SIGTTOU, SIG_DFL);
  if (prepared.job.hang_up_ignored) {
    ::signal(SIGHUP, SIG_IGN);
  }
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (prepared.job.fixed_addresses) {
    ::personality(ADDR_NO_RANDOMIZE);
  }
  if (prepared.job.stack_limit) {
    const rlimit stack{*prepared.job.stack_limit, *prepared.job.stack_limit};
    ::setrlimit(RLIMIT_STACK, &stack);
  }
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::dup2(terminal, standard);
  }
  ::close(terminal);
  if (!prepared.job.input.empty()) {
    redirect(STDIN_FILENO, prepared.job.input, O_RDONLY);
  }
  if (!prepared.job.output.empty()) {
    redirect(STDOUT_FILENO, prepared.job.output, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (!prepared.job.error.empty()) {
    redirect(STDERR_FILENO, prepared.job.error, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (prepared.job.input_descriptor >= 0) {
    ::dup2(prepared.job.input_descriptor, STDIN_FILENO);
  }
  ::execve(prepared.argv[0], prepared.argv.data(), prepared.envp.data());
  ::_exit(127);
}

// In the session leader: a new session whose controlling terminal is the
// pseudo-terminal, the program started in it, its process id reported;
// then nothing until it is killed.
[[noreturn]] void become_leader(const Prepared& prepared) {
  ::setsid();
  const int terminal = ::open(prepared.device.c_str(), O_RDWR);
  if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) {
    ::_exit(126);
  }
  // The leader gives its terminal to the job from what is then the
  // background, as a shell does.
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t program = ::fork();
  if (program == 0) {
    become_program(prepared, terminal);
  }
  ::setpgid(program, program);
  ::close(terminal);
  // Without the program's process id the test cannot tell it from the
  // leader: end the session rather than leave the test waiting.
  if (::write(prepared.report, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
    ::_exit(127);
  }
  ::close(prepared.report);
  for (;;) {
    ::pause();
  }
}

// Reaps a child, going on after interruptions.
int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

PtySession::PtySession() {
  fail_on(::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0, "prctl(PR_SET_CHILD_SUBREAPER)");
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  fail_on(master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0, "posix_openpt");
  std::array<char, 64> name{};
  fail_on(::ptsname_r(master_, name.data(), name.size()) != 0, "ptsname_r");
  device_ = name.data();
  settings_before_ = settings_of(device_);
}

void PtySession::start(const PtyJob& job) {
  Prepared prepared{.device = device_, .arguments = {job.program}, .job = job, .report = -1};
  for (std::string& argument : prepared.arguments) {
    prepared.argv.push_back(argument.data());
  }
  prepared.argv.push_back(nullptr);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    prepared.environment.emplace_back(*entry);
  }
  prepared.environment.insert(prepared.environment.end(), job.environment.begin(),
                              job.environment.end());
  for (std::string& entry : prepared.environment) {
    prepared.envp.push_back(entry.data());
  }
  prepared.envp.push_back(nullptr);
  std::array<int, 2> report{};
  fail_on(::pipe2(report.data(), O_CLOEXEC) != 0, "pipe2");
  prepared.report = report[1];

  leader_ = ::fork();
  fail_on(leader_ < 0, "fork");
  if (leader_ == 0) {
    ::close(master_);
    ::close(report[0]);
    become_leader(prepared);
  }
  ::close(report[1]);
  const ssize_t got = ::read(report[0], &program_, sizeof program_);
  ::close(report[0]);
  if (got != sizeof program_) {
    throw std::runtime_error("the session leader did not start the program");
  }
}

PtySession::~PtySession() {
  if (program_ > 0 && !end_) {
    ::kill(program_, SIGKILL);
  }
  if (leader_ > 0) {
    ::kill(leader_, SIGKILL);
    reap(leader_);
  }
  if (program_ > 0 && !end_) {
    reap(program_);
  }
  ::close(master_);
}

void PtySession::type(std::string_view bytes) const {
  fail_on(::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()),
          "writing to the terminal");
}

bool PtySession::shows(const std::string& text) {
  return eventually([&] {
    std::array<char, 256> bytes{};
    pollfd output{master_, POLLIN, 0};
    while (::poll(&output, 1, 0) == 1 && (output.revents & POLLIN) != 0) {
      const ssize_t got = ::read(master_, bytes.data(), bytes.size());
      if (got <= 0) {
        break;
      }
      shown_.append(bytes.data(), static_cast<std::size_t>(got));
    }
    return shown_.find(text) != std::string::npos;
  });
}

void PtySession::end_leader() {
  ::kill(leader_, SIGKILL);
  reap(leader_);
  leader_ = -1;
}

std::optional<testing_support::ChildEnd> PtySession::end_within(
    std::chrono::milliseconds time_limit) {
  if (end_) {
    return end_;
  }
  // A program that has ended stays a zombie until its parent reaps it: the
  // leader never does, so this process does, once the leader is gone.
  const bool ended = eventually(
      [this] {
        const char state = process_state(program_);
        return state == 'Z' || state == '\0';
      },
      time_limit);
  if (!ended) {
    return std::nullopt;
  }
  if (leader_ > 0) {
    end_leader();
  }
  end_ = testing_support::wait_for_child(program_);
  return end_;
}

std::chrono::milliseconds cpu_time_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // After "pid (name) ": state, then fields 4 to 13, then user and system time.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field <= 13; ++field) {
    fields >> skipped;
  }
  long user = 0;
  long system = 0;
  fields >> user >> system;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + system) * 1000 / ticks_per_second);
}

namespace {

bool pin(pid_t pid, std::size_t processor) {
  cpu_set_t one{};
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  return ::sched_setaffinity(pid, sizeof one, &one) == 0;
}

}  // namespace

OnTwoProcessors::OnTwoProcessors(pid_t other) {
  if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) {
    return;
  }
  std::vector<std::size_t> processors;
  for (std::size_t processor = 0; processor < CPU_SETSIZE && processors.size() < 2; ++processor) {
    if (CPU_ISSET(processor, &allowed_)) {
      processors.push_back(processor);
    }
  }
  pinned_ = processors.size() == 2 && pin(0, processors[0]) && pin(other, processors[1]);
}

OnTwoProcessors::~OnTwoProcessors() {
  if (pinned_) {
    ::sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
}

}  // namespace interesse::terminal_testing
