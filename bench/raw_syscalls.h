/* Raw Linux system calls for the benchmark's smallest programs, which have
   no C runtime at all: x86-64 only. Each program defines start(), which gets
   the initial stack pointer (argc, then argv, then envp) and never returns. */
#ifndef INTERESSE_BENCH_RAW_SYSCALLS_H
#define INTERESSE_BENCH_RAW_SYSCALLS_H

#if !defined(__x86_64__) || !defined(__linux__)
#error "the benchmark's raw programs are written for x86-64 Linux"
#endif

enum {
  sys_read = 0,
  sys_write = 1,
  sys_open = 2,
  sys_close = 3,
  sys_dup2 = 33,
  sys_execve = 59,
  sys_exit_group = 231
};

static inline long raw_syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

_Noreturn static inline void raw_exit(int status) {
  raw_syscall3(sys_exit_group, status, 0, 0);
  __builtin_unreachable();
}

_Noreturn void start(long* stack);

/* The kernel enters at _start with the stack pointer on argc; calls start()
   with it and a stack aligned as the C calling convention expects. */
__asm__(
    ".text\n"
    ".globl _start\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call start\n"
    "  hlt\n");

#endif
