#include "system_extras_posix.hpp"

#include <sys/select.h>

#include <cerrno>

namespace interesse::platform {

namespace {

// ppoll's contract through pselect, for no descriptor or one below
// FD_SETSIZE. A descriptor that is not open is reported as POLLNVAL, as
// ppoll does; a hung-up one is readable, and its read tells the rest.
int wait_until_ready_by_pselect(pollfd* fds, nfds_t count, const timespec* time_limit,
                                const sigset_t* sleep_mask) noexcept {
  if (count > 1 || (count == 1 && (fds->fd < 0 || fds->fd >= FD_SETSIZE))) {
    errno = EINVAL;
    return -1;
  }
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int watched = 0;
  if (count == 1) {
    fds->revents = 0;
    if ((fds->events & POLLIN) != 0) {
      FD_SET(fds->fd, &readable);
    }
    if ((fds->events & POLLOUT) != 0) {
      FD_SET(fds->fd, &writable);
    }
    watched = fds->fd + 1;
  }
  const int ready = ::pselect(watched, &readable, &writable, nullptr, time_limit, sleep_mask);
  if (ready < 0 && errno == EBADF && count == 1) {
    fds->revents = POLLNVAL;
    return 1;
  }
  if (ready <= 0) {
    return ready;
  }
  if (FD_ISSET(fds->fd, &readable)) {
    fds->revents |= POLLIN;
  }
  if (FD_ISSET(fds->fd, &writable)) {
    fds->revents |= POLLOUT;
  }
  return 1;
}

}  // namespace

int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                     const sigset_t* sleep_mask) noexcept {
#if INTERESSE_HAVE_PPOLL
  const int ready = ::ppoll(fds, count, time_limit, sleep_mask);
  if (ready >= 0 || errno != EINVAL) {
    return ready;
  }
#endif
  return wait_until_ready_by_pselect(fds, count, time_limit, sleep_mask);
}

}  // namespace interesse::platform
