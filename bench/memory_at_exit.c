/* memory_at_exit OUT PROGRAM [ARG...]: runs PROGRAM with this process's
   standard streams and environment, and writes to the file OUT, as the kernel
   has them just before the program ends: the high-water mark of its resident
   memory (VmHWM, in kB) and the number of page faults it took (minor, then
   major) from the exec on. getrusage and GNU time report ru_maxrss and fault
   counts that also count the forked image the program was exec'd from; these
   are the program's own. Its exit status is the program's. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

/* VmHWM of a process, in kB; -1 if it cannot be read. */
static long high_water_mark_kb(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) {
    return -1;
  }
  long kb = -1;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kb = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(status);
  return kb;
}

/* Minor and major page faults of a process (fields 10 and 12 of its stat). */
static int page_faults(pid_t pid, unsigned long* minor, unsigned long* major) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* stat = fopen(path, "r");
  if (stat == NULL) {
    return -1;
  }
  char line[1024];
  const char* fields = fgets(line, sizeof line, stat);
  fclose(stat);
  /* The command name, in parentheses, may hold spaces: count after it. */
  fields = fields != NULL ? strrchr(line, ')') : NULL;
  if (fields == NULL ||
      sscanf(fields, ") %*c %*d %*d %*d %*d %*d %*u %lu %*u %lu", minor, major) != 2) {
    return -1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: memory_at_exit OUT PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    /* Stopped by the kernel right after the exec, before the program runs. */
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  long peak_kb = -1;
  unsigned long minor_faults = 0;
  unsigned long major_faults = 0;
  waitpid(child, &status, 0);
  /* The counts go on from the forked image: take those at the exec off. */
  unsigned long minor_at_exec = 0;
  unsigned long major_at_exec = 0;
  if (WIFSTOPPED(status) && page_faults(child, &minor_at_exec, &major_at_exec) == 0) {
    /* Stop once more when the program exits, its memory still mapped. */
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, child, NULL, NULL);
    for (;;) {
      if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
        break;
      }
      int pass_signal = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        peak_kb = high_water_mark_kb(child);
        if (page_faults(child, &minor_faults, &major_faults) != 0) {
          peak_kb = -1;
        }
      } else if (WIFSTOPPED(status)) {
        pass_signal = WSTOPSIG(status);
      }
      ptrace(PTRACE_CONT, child, NULL, (void*)(long)pass_signal);
    }
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL || peak_kb < 0) {
    fprintf(stderr, "memory_at_exit: no figures for %s\n", argv[2]);
    return 2;
  }
  fprintf(out, "%ld %lu %lu\n", peak_kb, minor_faults - minor_at_exec,
          major_faults - major_at_exec);
  fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
