# What the POSIX layer uses beyond POSIX where the system has it: Linux has
# ppoll, signalfd, SIGSTKFLT, SIGPWR and the real-time signals; macOS has
# none of them, FreeBSD has ppoll and the real-time signals. Each is looked for here and
# handed to the code as INTERESSE_HAVE_<NAME>, 1 or 0, for
# src/system_extras_posix.* to choose by.
#
# INTERESSE_PORTABLE_POSIX takes each of them to be missing, so that this
# machine builds and tests what a system without them gets (the preset
# portable-posix).
include(CheckCXXSymbolExists)

# Gives `core` (and what links it) the INTERESSE_HAVE_<NAME> definitions.
function(interesse_use_posix_extras core)
  if(WIN32)
    return()
  endif()
  set(posix_extras
      "PPOLL:ppoll:poll.h"
      "SIGNALFD:signalfd:sys/signalfd.h"
      "SIGSTKFLT:SIGSTKFLT:csignal"
      "SIGPWR:SIGPWR:csignal"
      "REALTIME_SIGNALS:SIGRTMIN:csignal")
  foreach(extra IN LISTS posix_extras)
    string(REPLACE ":" ";" extra "${extra}")
    list(GET extra 0 name)
    list(GET extra 1 symbol)
    list(GET extra 2 header)
    if(INTERESSE_PORTABLE_POSIX)
      set(INTERESSE_HAVE_${name} OFF)
    else()
      check_cxx_symbol_exists(${symbol} ${header} INTERESSE_HAVE_${name})
    endif()
    target_compile_definitions(${core} PUBLIC
                               INTERESSE_HAVE_${name}=$<BOOL:${INTERESSE_HAVE_${name}}>)
  endforeach()
endfunction()
