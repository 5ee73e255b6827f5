#!/usr/bin/env bash
# The standard streams' system calls in a piped run whose input file holds
# both answers: one write per flush point, each carrying exactly what was
# written since the previous one, and a single read of standard input.
# Output to /dev/null, to a regular file and to a pipe must all behave so.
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

# Runs the program with no controlling terminal (so the key wait returns at
# once) and an empty environment; stdout goes where the first argument says.
# LeakSanitizer cannot run under ptrace: a sanitizer build is traced without it.
traced_run() {
  local destination=$1
  local trace=$work/trace
  case $destination in
    null) setsid -w env -i ASAN_OPTIONS=detect_leaks=0 strace -o "$trace" -e trace=read,write "$program" <"$work/input" >/dev/null ;;
    file) setsid -w env -i ASAN_OPTIONS=detect_leaks=0 strace -o "$trace" -e trace=read,write "$program" <"$work/input" >"$work/out" ;;
    pipe) setsid -w env -i ASAN_OPTIONS=detect_leaks=0 strace -o "$trace" -e trace=read,write "$program" <"$work/input" | cat >/dev/null ;;
  esac
  # Only the standard streams: a dynamically linked build also reads its
  # shared libraries.
  actual_writes=$(awk '/^write\(1,/ { printf "%s%s", sep, $NF; sep = " " }' "$trace")
  actual_reads=$(awk '/^read\(0,/ { printf "%s%s", sep, $NF; sep = " " }' "$trace")
}

failures=0
for destination in null file pipe; do
  traced_run "$destination"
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
