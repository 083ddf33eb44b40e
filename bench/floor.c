/* The floor of a corvwait run: only the work that no implementation can avoid, so that a run's
 * time against this one shows what corvwait's own code costs.
 *
 *   corvwait_floor PLAN
 *
 * PLAN lists, one a line, the system calls that a corvwait run made on its files, in order (the
 * bench takes them from a trace of a warm run):
 *
 *   R I OFFSET LENGTH   read LENGTH bytes of CORV.INX (I = 0) or CORV.DAT (I = 1) at OFFSET
 *   W F LENGTH          write LENGTH bytes to standard output (F = 1), PLAIN.TXT (2) or
 *                       COLOUR.TXT (3)
 *   T F                 cut file F to length zero
 *
 * The floor reads the index whole and exactly the message records that corvwait reads (the
 * wanted ones and those read along between them), and writes pre-made bytes of exactly the
 * sizes and in the order corvwait writes them: the 512-byte blocks of both bulletins and its
 * standard output. It formats nothing, tests nothing and counts nothing. Run it in the base's
 * folder. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct step {
  char op;
  int file;
  uint64_t offset;
  uint64_t length;
};

static void fail(const char* what) {
  fprintf(stderr, "corvwait_floor: %s: %s\n", what, strerror(errno));
  exit(2);
}

/* The plan file whole, in one read. */
static char* read_plan(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  struct stat status;
  if (fstat(fd, &status) != 0) fail(path);
  char* text = malloc((size_t)status.st_size + 1);
  if (text == NULL) fail("plan");
  size_t done = 0;
  while (done < (size_t)status.st_size) {
    const ssize_t got = read(fd, text + done, (size_t)status.st_size - done);
    if (got <= 0) fail(path);
    done += (size_t)got;
  }
  text[done] = '\0';
  close(fd);
  return text;
}

/* Memory with every page present, as corvwait's blocks are. */
static uint8_t* populated(size_t size) {
  if (size == 0) size = 1;
  void* memory =
      mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) fail("mmap");
  return memory;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: corvwait_floor PLAN\n");
    return 2;
  }
  char* text = read_plan(argv[1]);
  size_t steps = 0;
  for (const char* c = text; *c; ++c) steps += *c == '\n';
  struct step* plan = calloc(steps + 1, sizeof *plan);
  if (plan == NULL) fail("plan");
  size_t count = 0;
  uint64_t largest_index_read = 0;
  uint64_t largest_message_read = 0;
  uint64_t largest_write = 0;
  for (char* line = strtok(text, "\n"); line != NULL; line = strtok(NULL, "\n")) {
    struct step* s = &plan[count];
    char* at = line + 1;
    s->op = line[0];
    s->file = (int)strtol(at, &at, 10);
    if (s->op == 'R' || s->op == 'W') {
      if (s->op == 'R') s->offset = strtoull(at, &at, 10);
      s->length = strtoull(at, &at, 10);
    } else if (s->op != 'T') {
      continue;
    }
    if (s->op == 'R' && s->file == 0 && s->length > largest_index_read)
      largest_index_read = s->length;
    if (s->op == 'R' && s->file == 1 && s->length > largest_message_read)
      largest_message_read = s->length;
    if (s->op == 'W' && s->length > largest_write) largest_write = s->length;
    ++count;
  }

  int fds[4];
  fds[0] = open("CORV.INX", O_RDONLY | O_CLOEXEC);
  fds[1] = open("CORV.DAT", O_RDONLY | O_CLOEXEC);
  fds[2] = open("PLAIN.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  fds[3] = open("COLOUR.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  for (int i = 0; i < 4; ++i) {
    if (fds[i] < 0) fail("open");
  }
  uint8_t* index_block = populated(largest_index_read);
  uint8_t* message_block = populated(largest_message_read);
  uint8_t* written = populated(largest_write); /* The pre-made bytes. */

  for (size_t k = 0; k < count; ++k) {
    const struct step* s = &plan[k];
    if (s->op == 'R') {
      uint8_t* block = s->file == 0 ? index_block : message_block;
      uint64_t done = 0;
      while (done < s->length) {
        const ssize_t got =
            pread(fds[s->file], block + done, s->length - done, (off_t)(s->offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("read");
        if (got == 0) break;
        done += (uint64_t)got;
      }
    } else if (s->op == 'W') {
      const int fd = s->file == 1 ? STDOUT_FILENO : fds[s->file];
      uint64_t done = 0;
      while (done < s->length) {
        const ssize_t put = write(fd, written + done, s->length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail("write");
        done += (uint64_t)put;
      }
    } else if (s->file >= 2 && ftruncate(fds[s->file], 0) != 0) {
      fail("ftruncate");
    }
  }
  for (int i = 0; i < 4; ++i) close(fds[i]);
  return 0;
}
