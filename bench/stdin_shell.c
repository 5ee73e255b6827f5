/* Starts a program with its standard input read from a file: hyperfine
   (1.15) gives the programs it times an empty standard input and has no
   option to change that, so it runs this as its "shell", with
   `-c "PROGRAM INPUT_FILE"`. With `-c ""` it exits at once: that is the
   start-up that hyperfine measures and subtracts from every run, so the
   figures keep only the program's own exec, run and exit. No C runtime, so
   there is as little as possible to subtract. */
#include "raw_syscalls.h"

enum { max_path = 4096 };

_Noreturn void start(long* stack) {
  const long argc = stack[0];
  char** const argv = (char**)(stack + 1);
  char** const envp = argv + argc + 1;
  if (argc != 3 || argv[1][0] != '-' || argv[1][1] != 'c' || argv[1][2] != '\0') {
    raw_exit(2);
  }
  const char* command = argv[2];
  if (command[0] == '\0') {
    raw_exit(0);
  }
  /* PROGRAM and INPUT_FILE, split at the first space. */
  static char program[max_path];
  long i = 0;
  while (command[i] != ' ' && command[i] != '\0' && i < max_path - 1) {
    program[i] = command[i];
    ++i;
  }
  program[i] = '\0';
  if (command[i] != ' ') {
    raw_exit(2);
  }
  const char* input_path = command + i + 1;
  const long input = raw_syscall3(sys_open, (long)input_path, 0 /* O_RDONLY */, 0);
  if (input < 0 || raw_syscall3(sys_dup2, input, 0, 0) < 0) {
    raw_exit(2);
  }
  if (input != 0) {
    raw_syscall3(sys_close, input, 0, 0);
  }
  char* program_argv[] = {program, 0};
  raw_syscall3(sys_execve, (long)program, (long)program_argv, (long)envp);
  raw_exit(127);
}
