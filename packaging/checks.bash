# Checks shared by check-install (a scratch prefix) and check-deb (the system):
# the installed program runs the whole dialogue, and the manual pages are
# there, carry the version and render without a single warning.
# Each check prints what failed and returns non-zero; the caller counts.

# The dialogue's texts, as the tests have them: opening_line, capital_prompt,
# rate_prompt, result_text and closing_notice.
# shellcheck source=tests/dialogue_texts.txt
source "$(dirname "${BASH_SOURCE[0]}")/../tests/dialogue_texts.txt"

# Everything the program writes for the answers 1000 and 5 from a file:
# no echo, so the prompts stand on consecutive lines; the closing notice
# has no line end after it.
expected_dialogue() {
  printf '%s\n\n' "$opening_line"
  printf '%s\n' "$capital_prompt"
  printf '%s\n' "$rate_prompt"
  printf '%s1050' "$result_text"
  printf '\n%.0s' {1..17}
  printf '%s' "$closing_notice"
}

# check_dialogue PROGRAM SCRATCH_DIR [EMULATOR]
# setsid leaves the program without a controlling terminal, so its final key
# wait ends at once instead of waiting on whoever runs the tests. A program
# for another processor runs under EMULATOR (qemu-user-static).
check_dialogue() {
  local program=$1 scratch=$2 emulator=("${@:3}")
  local status=0
  printf '1000\n5\n' | setsid -w "${emulator[@]}" "$program" >"$scratch/dialogue.out" \
    2>"$scratch/dialogue.err" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAIL: $program exited with status $status, not 0"
    return 1
  fi
  if ! cmp -s <(expected_dialogue) "$scratch/dialogue.out"; then
    echo "FAIL: $program did not write the expected dialogue for 1000 and 5; difference:"
    diff <(expected_dialogue | od -c) <(od -c "$scratch/dialogue.out") | head -20
    return 1
  fi
  if [[ -s $scratch/dialogue.err ]]; then
    echo "FAIL: $program wrote to standard error:"
    cat "$scratch/dialogue.err"
    return 1
  fi
  echo "ok: $program ran the dialogue (1000 at 5 gives 1050) and exited with 0"
}

# check_manual_page PAGE VERSION SECTION_TITLE   (PAGE compressed with gzip or not)
# The page must name the version, hold the given section, and pass groff's
# every warning (-ww), mandoc's lint and man -l --warnings, where installed.
check_manual_page() {
  local page=$1 version=$2 section=$3
  local messages
  if [[ ! -f $page ]]; then
    echo "FAIL: manual page $page is missing"
    return 1
  fi
  if ! zcat -f "$page" | grep -q "^\.TH INTERESSE 1 .*\"interesse $version\""; then
    echo "FAIL: $page does not name version $version in its title line"
    return 1
  fi
  messages=$(zcat -f "$page" | groff -ww -z -man -Tutf8 2>&1) || true
  if [[ -n $messages ]]; then
    echo "FAIL: groff warns about $page:"
    echo "$messages"
    return 1
  fi
  if ! zcat -f "$page" | groff -man -Tascii -P-cbou 2>/dev/null | grep -q "^$section\$"; then
    echo "FAIL: $page rendered by groff has no section $section"
    return 1
  fi
  if command -v mandoc >/dev/null; then
    if ! messages=$(mandoc -T lint -W warning "$page" 2>&1) || [[ -n $messages ]]; then
      echo "FAIL: mandoc -T lint complains about $page:"
      echo "$messages"
      return 1
    fi
  fi
  if command -v man >/dev/null; then
    messages=$(MANWIDTH=80 man -l --warnings=w "$page" 2>&1 >/dev/null) || true
    if [[ -n $messages ]]; then
      echo "FAIL: man -l warns about $page:"
      echo "$messages"
      return 1
    fi
  fi
  echo "ok: $page names version $version and renders without warnings" \
    "(groff$(command -v mandoc >/dev/null && echo ', mandoc')$(command -v man >/dev/null && echo ', man -l'))"
}
