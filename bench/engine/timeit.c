/* Runs one command and writes "WALL USER SYS STATUS" (seconds, microsecond resolution; the
 * command's exit status, 128 + N when signal N ended it, 127 when it could not be started) as
 * one line to OUTFILE. The command's own output goes where the caller sends this program's.
 * Usage: timeit OUTFILE COMMAND [ARGS...] */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timeval tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

int main(int argc, char **argv) {
  struct timespec t0, t1;
  struct rusage ru;
  int status = 0, code;
  pid_t pid;
  FILE *out;
  if (argc < 3) {
    fprintf(stderr, "usage: timeit OUTFILE COMMAND [ARGS...]\n");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 2;
  }
  fprintf(out, "%.6f %.6f %.6f %d\n",
          (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9,
          Seconds(ru.ru_utime), Seconds(ru.ru_stime), code);
  return fclose(out) == 0 ? 0 : 2;
}
