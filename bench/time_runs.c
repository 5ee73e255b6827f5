/* Times whole runs of programs, each started straight from here: spawn with
   standard input opened on the input file and standard output on /dev/null,
   an empty environment, and wait for it to end. Nothing else runs between
   the two clock readings, so every program pays the same spawn and reaping
   costs and nothing more: no shell and no second exec of a launcher.

     time_runs INPUT ROUNDS RUNS WARMUP NAME=PROGRAM...

   Each round runs every program WARMUP times untimed, then RUNS times timed,
   one program after the other; the order rotates from round to round, so a
   change in the machine's load falls on all of them. For each program it
   prints its name, the median of the rounds' medians and the median of the
   rounds' fastest runs, in microseconds, and the median of the rounds'
   median CPU time (user and system, as the kernel accounts it to the child:
   the exec, the page faults, the run and the exit, and none of the time spent
   waiting for a core on a busy machine). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

enum { max_programs = 16 };

struct program {
  const char* name;
  const char* path;
  double* round_medians;
  double* round_fastest;
  double* round_cpu;
};

struct run_time {
  double wall_us;
  double cpu_us;
};

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof values[0], by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static double microseconds(struct timeval t) { return (double)t.tv_sec * 1e6 + (double)t.tv_usec; }

/* One run, from the spawn to the reaping; exits the benchmark if the program
   cannot be started or does not exit with 0. */
static struct run_time timed_run(const char* path, const char* input) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {(char*)path, NULL};
  char* envp[] = {NULL};
  const double start = now_us();
  pid_t child;
  int status = 0;
  struct rusage usage = {0};
  const int error = posix_spawn(&child, path, &files, NULL, argv, envp);
  if (error == 0) {
    wait4(child, &status, 0, &usage);
  }
  const double end = now_us();
  posix_spawn_file_actions_destroy(&files);
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "time_runs: %s did not run and exit with status 0\n", path);
    exit(1);
  }
  return (struct run_time){end - start,
                           microseconds(usage.ru_utime) + microseconds(usage.ru_stime)};
}

int main(int argc, char** argv) {
  if (argc < 6 || argc - 5 > max_programs) {
    fprintf(stderr, "usage: time_runs INPUT ROUNDS RUNS WARMUP NAME=PROGRAM...\n");
    return 2;
  }
  const char* input = argv[1];
  const int rounds = atoi(argv[2]);
  const int runs = atoi(argv[3]);
  const int warmup = atoi(argv[4]);
  const int count = argc - 5;
  if (rounds < 1 || runs < 1 || warmup < 0) {
    fprintf(stderr, "time_runs: ROUNDS and RUNS must be at least 1\n");
    return 2;
  }
  struct program programs[max_programs];
  for (int i = 0; i < count; ++i) {
    char* equals = strchr(argv[5 + i], '=');
    if (equals == NULL) {
      fprintf(stderr, "time_runs: %s is not NAME=PROGRAM\n", argv[5 + i]);
      return 2;
    }
    *equals = '\0';
    programs[i] = (struct program){argv[5 + i], equals + 1, calloc((size_t)rounds, sizeof(double)),
                                   calloc((size_t)rounds, sizeof(double)),
                                   calloc((size_t)rounds, sizeof(double))};
  }
  double* times = calloc((size_t)runs, sizeof(double));
  double* cpu = calloc((size_t)runs, sizeof(double));
  if (times == NULL || cpu == NULL) {
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      struct program* p = &programs[(k + round) % count];
      for (int i = 0; i < warmup; ++i) {
        timed_run(p->path, input);
      }
      for (int i = 0; i < runs; ++i) {
        const struct run_time t = timed_run(p->path, input);
        times[i] = t.wall_us;
        cpu[i] = t.cpu_us;
      }
      p->round_medians[round] = median(times, runs);
      p->round_fastest[round] = times[0]; /* sorted by median() */
      p->round_cpu[round] = median(cpu, runs);
    }
  }
  for (int i = 0; i < count; ++i) {
    printf("%s %.1f %.1f %.1f\n", programs[i].name, median(programs[i].round_medians, rounds),
           median(programs[i].round_fastest, rounds), median(programs[i].round_cpu, rounds));
  }
  return 0;
}
