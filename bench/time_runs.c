/* Puts files into a known state of the page cache and times programs on them, with no shell in
 * between, so that the bench's figures come from the same state each time.
 *
 *   corvwait_time_runs prepare FILE...
 *       flushes each file to the disk, evicts it from the cache, checks that no page of it is
 *       left, and reads it back once in one sequential pass; prints the resident fraction after
 *       the eviction and after the read.
 *   corvwait_time_runs time ROUNDS warm|cold FILE1 FILE2 -- OUT PROGRAM ARGS... [-- OUT ...]
 *       runs each program ROUNDS times, the order rotated from one round to the next, its
 *       standard output sent to OUT; cold evicts both files before every run and checks with
 *       mincore that none of their pages is left. Prints one line per run: round, program
 *       (from 0), wall time in microseconds, and the fraction of the two files' pages resident
 *       when it started.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void fail(const char* what) {
  fprintf(stderr, "corvwait_time_runs: %s: %s\n", what, strerror(errno));
  exit(2);
}

/* Pages of the file resident in the page cache, and its pages in all. */
static void resident_pages(const char* path, uint64_t* resident, uint64_t* pages) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  struct stat status;
  if (fstat(fd, &status) != 0) fail(path);
  const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  const uint64_t count = ((uint64_t)status.st_size + page - 1) / page;
  *pages += count;
  if (count > 0) {
    void* map = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) fail("mmap");
    unsigned char* in = malloc(count);
    if (in == NULL || mincore(map, (size_t)status.st_size, in) != 0) fail("mincore");
    for (uint64_t i = 0; i < count; ++i) *resident += in[i] & 1;
    free(in);
    munmap(map, (size_t)status.st_size);
  }
  close(fd);
}

static double resident_fraction(char** paths, int count) {
  uint64_t resident = 0;
  uint64_t pages = 0;
  for (int i = 0; i < count; ++i) resident_pages(paths[i], &resident, &pages);
  return pages == 0 ? 0.0 : (double)resident / (double)pages;
}

/* Writes the file's dirty pages out and asks the kernel to drop all of its pages; tried a few
 * times, as the advice is only advice. Returns the fraction left. */
static double evict(char** paths, int count) {
  double left = 1.0;
  for (int attempt = 0; attempt < 5 && left > 0.0; ++attempt) {
    for (int i = 0; i < count; ++i) {
      const int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) fail(paths[i]);
      if (fdatasync(fd) != 0) fail("fdatasync");
      const int error = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      if (error != 0) {
        errno = error;
        fail("posix_fadvise");
      }
      close(fd);
    }
    left = resident_fraction(paths, count);
  }
  return left;
}

static void read_back(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  static char buffer[1 << 20];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno != EINTR) fail(path);
  }
  close(fd);
}

static int64_t now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

/* One run of the program, its standard output sent to out; returns its wall time. */
static int64_t run(char* out, char** program) {
  const int64_t start = now_us();
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) _exit(126);
    execvp(program[0], program);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  const int64_t end = now_us();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "corvwait_time_runs: %s ended with status %d\n", program[0], status);
    exit(1);
  }
  return end - start;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "prepare") == 0) {
    const double evicted = evict(argv + 2, argc - 2);
    for (int i = 2; i < argc; ++i) read_back(argv[i]);
    printf("%.4f %.4f\n", evicted, resident_fraction(argv + 2, argc - 2));
    return 0;
  }
  if (argc < 9 || strcmp(argv[1], "time") != 0 || strcmp(argv[6], "--") != 0) {
    fprintf(stderr,
            "usage: corvwait_time_runs prepare FILE...\n"
            "       corvwait_time_runs time ROUNDS warm|cold FILE1 FILE2 -- OUT PROGRAM ARGS..."
            " [-- OUT PROGRAM ARGS...]\n");
    return 2;
  }
  const int rounds = atoi(argv[2]);
  const int cold = strcmp(argv[3], "cold") == 0;
  char** files = argv + 4;
  char** programs[16];
  char* outs[16];
  int count = 0;
  for (int i = 6; i < argc && count < 16; ++i) {
    if (strcmp(argv[i], "--") != 0 || i + 2 >= argc) continue;
    argv[i] = NULL; /* Ends the program before it. */
    outs[count] = argv[i + 1];
    programs[count] = argv + i + 2;
    ++count;
  }
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      const int which = (round + k) % count;
      const double resident = cold ? evict(files, 2) : resident_fraction(files, 2);
      const int64_t us = run(outs[which], programs[which]);
      printf("%d %d %lld %.4f\n", round, which, (long long)us, resident);
      fflush(stdout);
    }
  }
  return 0;
}
