/* The floor: the dialogue's unavoidable system calls and nothing else. For
   the benchmark's input it makes the same writes as the program, chunk for
   chunk, and the one read between the first prompt and the rest; no C
   runtime, no terminal check, no signal disposition, no key wait. */
#include "dialogue_text_literals.h"
#include "raw_syscalls.h"

static void write_text(const char* text, long size) {
  raw_syscall3(sys_write, 1, (long)text, size);
}

#define WRITE_LITERAL(text) write_text(text, sizeof(text) - 1)

_Noreturn void start(long* stack) {
  (void)stack;
  static char input[4096];
  WRITE_LITERAL(INTERESSE_DIALOGUE_OPENING_LINE "\n");
  WRITE_LITERAL("\n");
  WRITE_LITERAL(INTERESSE_DIALOGUE_CAPITAL_PROMPT);
  raw_syscall3(sys_read, 0, (long)input, sizeof input);
  WRITE_LITERAL("\n");
  WRITE_LITERAL(INTERESSE_DIALOGUE_RATE_PROMPT);
  WRITE_LITERAL("\n");
  WRITE_LITERAL(INTERESSE_DIALOGUE_RESULT_TEXT "1050\n");
  for (int i = 0; i < 16; ++i) {
    WRITE_LITERAL("\n");
  }
  WRITE_LITERAL(INTERESSE_DIALOGUE_CLOSING_NOTICE);
  raw_exit(0);
}
