/*
 * Maps a path typed in any letter case, with either separator, to a name on a case-sensitive file
 * system. resolvePath drives the rest: it cuts the path with splitPath, then settles one component
 * at a time inside the folder settled so far, by exact name, by chooseEntry over listFolder, or as
 * a new upper-case name. Nothing is cached, so a result holds for the moment of the call.
 */
#include "platform/posix_paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/failure.h"

namespace corvwait {
namespace {

// Works on ASCII letters alone, whatever the locale; bytes above 127 come back unchanged.
char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

PathParts splitPath(std::string_view path) {
  PathParts parts;
  parts.absolute = !path.empty() && isSeparator(path.front());
  parts.trailingSeparator = !path.empty() && isSeparator(path.back());
  std::string current;
  for (char c : path) {
    if (isSeparator(c)) {
      if (!current.empty()) parts.components.push_back(std::move(current));
      // A moved-from string has no promised content, so it is emptied before the next component.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.components.push_back(std::move(current));
  return parts;
}

std::optional<std::string> chooseEntry(std::string_view name,
                                       const std::vector<std::string>& entries) {
  std::optional<std::string> best;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    // Keeping the smallest match makes the choice independent of the order in which the folder is
    // read. The loop goes on, since an exact match may still follow.
    if (equalIgnoringCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

bool hasWildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // Iterative matching with one backtrack point for the last "*" seen.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so that a "*" in the name itself cannot use up the
    // wildcard as a plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The last "*" takes one more character and matching resumes after it. For "A*B*C" and
      // "aXbYc", B fails on X, the star takes X, and B then meets b.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means no match: "A*B*C" against "aXbY" still has C to place.
  return p == pattern.size();
}

std::string newEntryName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), foldCase);
  return upper;
}

std::string resolvePath(std::string_view path) {
  const PathParts parts = splitPath(path);
  std::string resolved = parts.absolute ? "/" : "";
  for (const std::string& component : parts.components) {
    // The first component of a relative path is looked up in ".", which is not added to the
    // result.
    const std::string folder = resolved.empty() ? "." : resolved;
    std::string chosen;
    struct stat status;
    if (component == "." || component == ".." ||
        lstat((folder + "/" + component).c_str(), &status) == 0) {
      chosen = component;
    } else if (auto entry = chooseEntry(component, listFolder(folder))) {
      chosen = *entry;
    } else {
      // Below a missing folder nothing can be found either, so with no match anywhere "new/a.txt"
      // becomes "NEW/A.TXT".
      chosen = newEntryName(component);
    }
    if (!resolved.empty() && resolved.back() != '/') resolved.push_back('/');
    resolved += chosen;
  }
  if (resolved.empty()) return parts.trailingSeparator ? "./" : ".";
  // The separator is kept because it tells the opener that a folder is meant; the root's own is
  // not doubled.
  if (parts.trailingSeparator && resolved.back() != '/') resolved.push_back('/');
  return resolved;
}

std::string folderOf(const std::string& resolved) {
  const auto slash = resolved.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Without this case a file in the root would get an empty folder name.
  if (slash == 0) return "/";
  return resolved.substr(0, slash);
}

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    // The view points into the entry, which the next readdir may overwrite; emplace_back copies
    // the name before that.
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileIdentity identityOf(const struct stat& status) {
  // Inode numbers repeat across devices, so both numbers are needed.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::string absoluteOf(const std::string& resolved) {
  if (!resolved.empty() && resolved.front() == '/') return resolved;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return resolved;
  std::string_view relative = resolved;
  while (relative.starts_with("./")) relative.remove_prefix(2);
  if (relative == ".") relative = {};
  std::string path(folder);
  // No separator is added when nothing follows, or when the current folder is the root.
  if (!relative.empty() && path.back() != '/') path.push_back('/');
  path.append(relative);
  return path;
}

}  // namespace corvwait
