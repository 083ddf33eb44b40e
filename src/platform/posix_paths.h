// How a path written for a DOS board finds its file on a file system that tells case apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

struct stat;

namespace corvwait {

/// A path cut at its separators, "/" and "\" alike.
struct PathParts {
  bool absolute = false;                ///< The path starts at the root.
  std::vector<std::string> components;  ///< The names between separators, empty ones dropped.
  bool trailingSeparator = false;       ///< The path ends in a separator (names a folder).
};

/// Cuts path at its separators.
PathParts splitPath(std::string_view path);

/// Of a folder's entries, the one that `name` means: the exact name, else the first in byte
/// order that equals it when a-z and A-Z are not told apart; nothing when none does.
std::optional<std::string> chooseEntry(std::string_view name,
                                       const std::vector<std::string>& entries);

/// Whether name matches pattern, "*" and "?" wildcards, letter case not told apart.
bool matchesWildcard(std::string_view pattern, std::string_view name);

/// Whether a path component holds a wildcard.
bool hasWildcard(std::string_view component);

/// The upper-cased name that a new file gets when no entry matches.
std::string newEntryName(std::string_view name);

/// The path as it stands on disk, resolved component by component in the real file system.
std::string resolvePath(std::string_view path);

/// The folder part of a resolved path ("." when it has none).
std::string folderOf(const std::string& resolved);

/// The names in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> listFolder(const std::string& folder);

/// Whether path names a folder (links followed).
bool isFolder(const std::string& path);

/// Which file a status describes.
FileIdentity identityOf(const struct stat& status);

/// A resolved path made absolute from the current folder, for the sysop to read ("." and a
/// leading "./" dropped); as given when the current folder cannot be named.
std::string absoluteOf(const std::string& resolved);

}  // namespace corvwait
