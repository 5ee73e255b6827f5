#!/usr/bin/env bash
# The standard streams' system calls in a piped run whose input file holds
# both answers: one write per flush point, each carrying exactly what was
# written since the previous one, and a single read of standard input.
# Output to /dev/null, to a regular file and to a pipe must all behave so;
# each failure names the destination, a failed run (of strace or of the
# program) too.
#
# Usage: flush_point_syscalls.sh PROGRAM
# Exits 77 (skipped) when strace is missing or cannot trace here.
set -euo pipefail
# The texts' lengths below are counted in bytes, as the calls return them,
# whatever the caller's locale.
export LC_ALL=C

program=$1
# shellcheck source=tests/dialogue_texts.txt
source "$(dirname "$0")/dialogue_texts.txt"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace is missing or cannot trace here: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
answers=$'1000\n5\n'
printf '%s' "$answers" >"$work/input"

# What each flush point delivers, in bytes: the opening line and its line end,
# the empty line, the capital prompt (flushed before the read), the line end
# after the answer, the rate prompt, the line end after the answer, the
# result line and its line end, sixteen empty lines, and the closing notice
# as the key wait begins.
result_line=${result_text}1050
expected_writes="$((${#opening_line} + 1)) 1 ${#capital_prompt} 1 ${#rate_prompt} 1"
expected_writes+=" $((${#result_line} + 1))$(printf ' 1%.0s' {1..16}) ${#closing_notice}"
# One read takes both answers.
expected_reads=${#answers}

# The run that is traced: no controlling terminal (so the key wait returns
# at once), an empty environment, and standard output where the caller
# sends it. Its status is the program's, or strace's own when strace fails.
# LeakSanitizer cannot run under ptrace: a sanitizer build is traced without it.
traced_run() {
  setsid -w env -i ASAN_OPTIONS=detect_leaks=0 \
    strace -o "$work/trace" -e trace=read,write "$program" <"$work/input" 2>"$work/errors"
}

# traced_run with standard output to /dev/null, a regular file or a pipe.
traced_run_to() {
  case $1 in
    null) traced_run >/dev/null ;;
    file) traced_run >"$work/out" ;;
    pipe) traced_run | cat >/dev/null ;;
  esac
}

# The sizes that the trace's calls CALL on descriptor FD returned, in order.
# Only the standard streams count: a dynamically linked build also reads its
# shared libraries.
returned_sizes() {
  awk -v call="$1(" -v fd="$2," \
    'index($0, call fd) == 1 { printf "%s%s", sep, $NF; sep = " " }' "$work/trace"
}

failures=0
for destination in null file pipe; do
  status=0
  traced_run_to "$destination" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAIL stdout to $destination: the traced run exited with status $status"
    cat "$work/errors"
    failures=$((failures + 1))
    continue
  fi
  actual_writes=$(returned_sizes write 1)
  actual_reads=$(returned_sizes read 0)
  if [[ $actual_writes != "$expected_writes" ]]; then
    echo "FAIL stdout to $destination: writes of $actual_writes bytes; expected $expected_writes"
    failures=$((failures + 1))
  fi
  if [[ $actual_reads != "$expected_reads" ]]; then
    echo "FAIL stdout to $destination: reads returning $actual_reads; expected one read of $expected_reads bytes"
    failures=$((failures + 1))
  fi
done
if ((failures > 0)); then
  exit 1
fi
echo "one write per flush point and one read, with stdout to /dev/null, a file and a pipe"
