#include "support/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvwait::testing {

std::string corvwaitBinary() { return CORVWAIT_BINARY; }

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvwait-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

void ScratchFolder::makeFolder(const std::string& name) const {
  std::filesystem::create_directories(path_ + "/" + name);
}

bool ScratchFolder::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(path_ + "/" + name));
}

std::string ScratchFolder::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> ScratchFolder::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ScratchFolder::run(const std::vector<std::string>& arguments, long fileSizeLimit) const {
  return start(arguments, fileSizeLimit).finish();
}

RunningProgram ScratchFolder::start(const std::vector<std::string>& arguments,
                                    long fileSizeLimit) const {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const std::string binary = corvwaitBinary();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(path_.c_str()) != 0) _exit(127);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (fileSizeLimit > 0) {
      rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  return RunningProgram(child, out[0]);
}

namespace {

/// An exclusive lock on the whole file, however long it grows.
struct flock wholeFileWriteLock() {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  return range;
}

}  // namespace

bool ScratchFolder::lockedElsewhere(const std::string& name) const {
  const int fd = open((path_ + "/" + name).c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  struct flock probe = wholeFileWriteLock();
  const int result = fcntl(fd, F_GETLK, &probe);
  close(fd);
  if (result != 0) throw std::runtime_error("cannot test the lock of " + name);
  return probe.l_type != F_UNLCK;
}

RunningProgram::~RunningProgram() {
  if (finished_) return;
  kill(pid_, SIGKILL);
  finish();
}

RunResult RunningProgram::finish() {
  RunResult result;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(outputFd_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  finished_ = true;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

HeldLock::HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {
  if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  struct flock range = wholeFileWriteLock();
  if (fcntl(fd_, F_SETLK, &range) != 0) {
    close(fd_);
    throw std::runtime_error("cannot lock " + path);
  }
}

HeldLock::~HeldLock() { close(fd_); }

}  // namespace corvwait::testing
