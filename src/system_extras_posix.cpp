#include "system_extras_posix.hpp"

#include <sys/select.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <span>

#if INTERESSE_HAVE_SIGNALFD
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace interesse::platform {

namespace {

// ppoll's contract through pselect, for descriptors below FD_SETSIZE. A
// descriptor that is not open is reported as POLLNVAL, as ppoll does; a
// hung-up one is readable, and its read tells the rest.
int wait_until_ready_by_pselect(std::span<pollfd> fds, const timespec* time_limit,
                                const sigset_t* sleep_mask) noexcept {
  const bool all_below_fd_setsize = std::all_of(
      fds.begin(), fds.end(), [](const pollfd& fd) { return fd.fd >= 0 && fd.fd < FD_SETSIZE; });
  if (!all_below_fd_setsize) {
    errno = EINVAL;
    return -1;
  }
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int watched = 0;
  for (pollfd& fd : fds) {
    fd.revents = 0;
    if ((fd.events & POLLIN) != 0) {
      FD_SET(fd.fd, &readable);
    }
    if ((fd.events & POLLOUT) != 0) {
      FD_SET(fd.fd, &writable);
    }
    watched = std::max(watched, fd.fd + 1);
  }
  const int ready = ::pselect(watched, &readable, &writable, nullptr, time_limit, sleep_mask);
  if (ready < 0 && errno == EBADF && !fds.empty()) {
    // pselect does not say which one is not open: ppoll would say the first.
    fds.front().revents = POLLNVAL;
    return 1;
  }
  if (ready <= 0) {
    return ready;
  }
  int descriptors_ready = 0;
  for (pollfd& fd : fds) {
    if (FD_ISSET(fd.fd, &readable)) {
      fd.revents |= POLLIN;
    }
    if (FD_ISSET(fd.fd, &writable)) {
      fd.revents |= POLLOUT;
    }
    descriptors_ready += fd.revents != 0 ? 1 : 0;
  }
  return descriptors_ready;
}

}  // namespace

void add_signal(sigset_t& set, int signal) noexcept {
  if (sigaddset(&set, signal) == 0) {
    return;
  }
  // A number the C library keeps: the kernel reads a set as words of bits,
  // bit n - 1 for signal n, and the C library's sigset_t is those words.
  constexpr std::size_t word_bits = sizeof(unsigned long) * CHAR_BIT;
  std::array<unsigned long, sizeof(sigset_t) / sizeof(unsigned long)> words{};
  std::memcpy(words.data(), &set, sizeof words);
  const auto bit = static_cast<std::size_t>(signal - 1);
  if (bit / word_bits < words.size()) {
    words.at(bit / word_bits) |= 1UL << (bit % word_bits);
  }
  std::memcpy(&set, words.data(), sizeof words);
}

sigset_t as_sigset(const Signals& signals) noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signals.test(static_cast<std::size_t>(signal))) {
      add_signal(set, signal);
    }
  }
  return set;
}

Signals as_signals(const sigset_t& set) noexcept {
  Signals signals;
  for (int signal = 1; signal < NSIG; ++signal) {
    signals.set(static_cast<std::size_t>(signal), sigismember(&set, signal) == 1);
  }
  return signals;
}

int change_signal_mask(int how, const sigset_t* set, sigset_t* old_set) noexcept {
#if INTERESSE_HAVE_SIGNALFD
  // The kernel's own rt_sigprocmask, which takes every number. It reads
  // and writes only the kernel's part of a set (NSIG - 1 bits): the rest
  // of the old one is left empty.
  if (old_set != nullptr && old_set != set) {
    sigemptyset(old_set);
  }
  return static_cast<int>(
      ::syscall(SYS_rt_sigprocmask, how, set, old_set, NSIG / CHAR_BIT));  // NOLINT(*-vararg)
#else
  return ::sigprocmask(how, set, old_set);
#endif
}

int open_signal_watch([[maybe_unused]] const sigset_t& signals) noexcept {
#if INTERESSE_HAVE_SIGNALFD
  return ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
#else
  errno = ENOSYS;
  return -1;
#endif
}

int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                     const sigset_t* sleep_mask) noexcept {
#if INTERESSE_HAVE_PPOLL
  const int ready = ::ppoll(fds, count, time_limit, sleep_mask);
  if (ready >= 0 || errno != EINVAL) {
    return ready;
  }
#endif
  return wait_until_ready_by_pselect({fds, count}, time_limit, sleep_mask);
}

}  // namespace interesse::platform
