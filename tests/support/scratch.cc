/*
 * Finds the command that starts the program under test, and gives a test a temporary folder to
 * fill, inspect and run that program in. The command comes from CORVWAIT_COMMAND or from paths
 * fixed at build time, and the helpers for the program's name, its Windows form and its held-pause
 * sibling all derive from the same words. The folder lives as long as its ScratchFolder object,
 * and the file methods take names relative to it.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/child_process.h"

namespace corvwait::testing {

std::string corvwaitBinary() {
  const std::vector<std::string> command = corvwaitCommand();
  return command.back();
}

std::vector<std::string> corvwaitCommand() {
  const char* override = std::getenv("CORVWAIT_COMMAND");
  if (override == nullptr || *override == '\0') return {CORVWAIT_BINARY};
  std::vector<std::string> words;
  std::istringstream text(override);
  for (std::string word; text >> word;) words.push_back(word);
  // A value of nothing but blanks counts as unset. The command is therefore never empty, which
  // corvwaitBinary and heldPauseCommand rely on when they call back().
  if (words.empty()) return {CORVWAIT_BINARY};
  return words;
}

std::vector<std::string> heldPauseCommand() {
  const char* override = std::getenv("CORVWAIT_COMMAND");
  if (override == nullptr || *override == '\0') return {CORVWAIT_HELD_PAUSE_BINARY};
  std::vector<std::string> command = corvwaitCommand();
  std::string& program = command.back();
  const std::size_t name = program.find_last_of("/\\") + 1;  // 0 when there is no folder.
  const std::string_view stem = "corvwait";
  // Only a file name that starts with the stem is changed: in "/b/corvwait.exe" the name starts at
  // 3, so the suffix goes in at 3 + 8 = 11 and gives "/b/corvwait_held_pause.exe". Other names
  // stay as they are.
  if (program.compare(name, stem.size(), stem) == 0) {
    program.insert(name + stem.size(), "_held_pause");
  }
  return command;
}

bool runsWindowsBuild() {
  const std::string program = corvwaitBinary();
  return program.size() > 4 && program.ends_with(".exe");
}

std::string programsPath(const std::string& path) {
  if (!runsWindowsBuild()) return path;
  // For example, "/tmp/a" becomes "Z:\tmp\a".
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvwait-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  namespace fs = std::filesystem;
  // A test may have left folders read-only; an owner who is not root cannot empty them then.
  std::error_code ignored;
  // The iterator below visits only what is inside the folder, so the folder itself needs its
  // permissions back first.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Each folder is opened up before the increment descends into it. Links are passed over
    // because fs::permissions follows them and would change a target that may lie outside the
    // scratch folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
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
  // symlink_status looks at the name itself, so a link whose target is missing still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ + "/" + name));
}

std::string ScratchFolder::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchFolder::evictFromCache(const std::string& name) const {
  const int fd = ::open((path_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  struct stat status;
  // The data is synced first because POSIX_FADV_DONTNEED does not drop pages that are still dirty.
  // An empty file gives false, as it has no pages to map.
  bool evicted = fstat(fd, &status) == 0 && status.st_size > 0 && fdatasync(fd) == 0 &&
                 posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  if (evicted) {
    // The advice is only advice: mincore tells whether any page stayed.
    const auto size = static_cast<std::size_t>(status.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    const long page = sysconf(_SC_PAGESIZE);
    // mincore fills one byte per page, so the size is rounded up: 4097 bytes with pages of 4096
    // need 2 entries. The lowest bit of an entry says whether that page is in memory.
    std::vector<unsigned char> resident((size + static_cast<std::size_t>(page) - 1) /
                                        static_cast<std::size_t>(page));
    evicted = map != MAP_FAILED && mincore(map, size, resident.data()) == 0 &&
              std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    if (map != MAP_FAILED) munmap(map, size);
  }
  ::close(fd);
  return evicted;
}

std::vector<std::string> ScratchFolder::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting lets tests compare the result with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ScratchFolder::run(const std::vector<std::string>& arguments, long fileSizeLimit) const {
  CorvwaitChild child({.folder = path_, .arguments = arguments, .fileSizeLimit = fileSizeLimit});
  ChildResult ended = child.finish();
  // Signals are folded into the status as a shell does it: signal 9 gives 137.
  return {ended.signal != 0 ? 128 + ended.signal : ended.exitStatus, std::move(ended.output)};
}

}  // namespace corvwait::testing
