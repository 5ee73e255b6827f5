/* The floor: the dialogue's unavoidable system calls and nothing else. For
   the benchmark's input it makes the same writes as the program, chunk for
   chunk, and the one read between the first prompt and the rest; no C
   runtime, no terminal check, no signal disposition, no key wait. */
#include "raw_syscalls.h"

static void write_text(const char* text, long size) {
  raw_syscall3(sys_write, 1, (long)text, size);
}

#define WRITE_LITERAL(text) write_text(text, sizeof(text) - 1)

_Noreturn void start(long* stack) {
  (void)stack;
  static char input[4096];
  WRITE_LITERAL("Questo programma calcola gli interessi maturati su un capitale di partenza\n");
  WRITE_LITERAL("\n");
  WRITE_LITERAL("Inserisca il capitale iniziale ");
  raw_syscall3(sys_read, 0, (long)input, sizeof input);
  WRITE_LITERAL("\n");
  WRITE_LITERAL("Inserisca ora il tasso di interesse ");
  WRITE_LITERAL("\n");
  WRITE_LITERAL("Il capitale finale ammonta a 1050\n");
  for (int i = 0; i < 16; ++i) {
    WRITE_LITERAL("\n");
  }
  WRITE_LITERAL("Programma fornito da Seed 4d233d8b. Premere un tasto per uscire.");
  raw_exit(0);
}
