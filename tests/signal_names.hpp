#pragma once

#include <signal.h>

#include <array>
#include <string>
#include <utility>

namespace interesse::testing_support {

// A signal's short name (HUP, TERM...), for test names and messages; the C
// library's own lookup, sigabbrev_np, is glibc's alone. Real-time signals
// are named by their place after SIGRTMIN (RTMIN0, RTMIN1...), since the
// first one's number differs between C libraries; the kernel's signals that
// the C library keeps for itself, by their number (RT32...).
inline std::string signal_name(int signal) {
  static constexpr std::array names = {
      std::pair{SIGHUP, "HUP"},       std::pair{SIGINT, "INT"},       std::pair{SIGQUIT, "QUIT"},
      std::pair{SIGILL, "ILL"},       std::pair{SIGTRAP, "TRAP"},     std::pair{SIGABRT, "ABRT"},
      std::pair{SIGBUS, "BUS"},       std::pair{SIGFPE, "FPE"},       std::pair{SIGKILL, "KILL"},
      std::pair{SIGUSR1, "USR1"},     std::pair{SIGSEGV, "SEGV"},     std::pair{SIGUSR2, "USR2"},
      std::pair{SIGPIPE, "PIPE"},     std::pair{SIGALRM, "ALRM"},     std::pair{SIGTERM, "TERM"},
      std::pair{SIGCHLD, "CHLD"},     std::pair{SIGCONT, "CONT"},     std::pair{SIGSTOP, "STOP"},
      std::pair{SIGTSTP, "TSTP"},     std::pair{SIGTTIN, "TTIN"},     std::pair{SIGTTOU, "TTOU"},
      std::pair{SIGURG, "URG"},       std::pair{SIGXCPU, "XCPU"},     std::pair{SIGXFSZ, "XFSZ"},
      std::pair{SIGPROF, "PROF"},     std::pair{SIGVTALRM, "VTALRM"}, std::pair{SIGWINCH, "WINCH"},
      std::pair{SIGSYS, "SYS"},
#ifdef SIGSTKFLT
      std::pair{SIGSTKFLT, "STKFLT"},
#endif
#ifdef SIGPOLL
      std::pair{SIGPOLL, "POLL"},
#elif defined(SIGIO)
      std::pair{SIGIO, "IO"},
#endif
#ifdef SIGPWR
      std::pair{SIGPWR, "PWR"},
#endif
#ifdef SIGEMT
      std::pair{SIGEMT, "EMT"},
#endif
#ifdef SIGINFO
      std::pair{SIGINFO, "INFO"},
#endif
  };
  for (const auto& [number, name] : names) {
    if (number == signal) {
      return name;
    }
  }
#ifdef SIGRTMIN
  if (signal >= SIGRTMIN) {
    return "RTMIN" + std::to_string(signal - SIGRTMIN);
  }
#endif
  return "RT" + std::to_string(signal);
}

}  // namespace interesse::testing_support
