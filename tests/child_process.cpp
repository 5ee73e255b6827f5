#include "child_process.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

// The process's environment. POSIX leaves its declaration to the program:
// glibc's <unistd.h> has one, macOS's has none.
extern "C" char** environ;  // NOLINT(readability-redundant-declaration)

namespace interesse::testing_support {

namespace {

using namespace std::chrono_literals;

// The PATH the program will get: from its own environment when it is given
// one, else this process's. Without any, the usual system directories.
std::string search_path(const std::optional<std::vector<std::string>>& environment) {
  constexpr std::string_view name = "PATH=";
  if (environment) {
    for (const std::string& entry : *environment) {
      if (entry.starts_with(name)) {
        return entry.substr(name.size());
      }
    }
    return "/usr/bin:/bin";
  }
  const char* own = std::getenv("PATH");
  return own != nullptr ? own : "/usr/bin:/bin";
}

bool is_executable_file(const std::string& path) {
  struct stat file {};
  return ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The file to execute. The lookup happens here, before the fork, so that
// the child does no more than exec. A name found nowhere is left as it is:
// exec fails on it and the child ends with 127.
std::string program_file(const std::string& name, const std::string& directories) {
  if (name.find('/') != std::string::npos) {
    return name;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = directories.find(':', start);
    const std::string directory = directories.substr(start, end - start);
    // An empty entry stands for the working directory.
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (is_executable_file(candidate)) {
      return candidate;
    }
    if (end == std::string::npos) {
      return name;
    }
    start = end + 1;
  }
}

// The null-terminated array of pointers that exec takes, into `texts`.
std::vector<char*> pointers_into(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

ChildEnd ended(int status, const rusage& usage) {
  ChildEnd end;
  if (WIFEXITED(status)) {
    end.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  end.peak_memory_kib = usage.ru_maxrss;
  return end;
}

// Blocks until the child ends; a signal caught meanwhile does not stop the wait.
pid_t wait_blocking(pid_t child, int& status, rusage& usage) {
  pid_t done = -1;
  while ((done = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  return done;
}

}  // namespace

pid_t start_child(const ChildCommand& command) {
  if (command.arguments.empty()) {
    throw std::invalid_argument("start_child: no program given");
  }
  // Everything the child needs is made here, in the parent.
  const std::string file =
      program_file(command.arguments.front(), search_path(command.environment));
  std::vector<std::string> arguments = command.arguments;
  const std::vector<char*> argv = pointers_into(arguments);
  std::vector<std::string> environment = command.environment.value_or(std::vector<std::string>{});
  const std::vector<char*> given_envp = pointers_into(environment);
  char* const* const envp = command.environment ? given_envp.data() : environ;

  const pid_t child = ::fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (child == 0) {
    if (command.prepare) {
      command.prepare();
    }
    ::execve(file.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  return child;
}

ChildEnd wait_for_child(pid_t child, std::optional<std::chrono::milliseconds> time_limit) {
  int status = 0;
  rusage usage{};
  pid_t done = -1;
  if (!time_limit) {
    done = wait_blocking(child, status, usage);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + *time_limit;
    for (;;) {
      done = ::wait4(child, &status, WNOHANG, &usage);
      if (done < 0 && errno == EINTR) {
        continue;
      }
      if (done != 0) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        done = wait_blocking(child, status, usage);
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  if (done != child) {
    throw std::system_error(errno, std::generic_category(),
                            "waiting for process " + std::to_string(child));
  }
  return ended(status, usage);
}

}  // namespace interesse::testing_support
