#include "run/notes.h"

#include "base/text.h"

namespace corvwait {
namespace {

std::string shown(Platform& platform, std::string_view path) {
  return displayText(platform.absolutePath(path));
}

/// The folder part of a path as given, "." when it has none.
std::string_view folderPart(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return ".";
  if (separator == 0) return path.substr(0, 1);
  return path.substr(0, separator);
}

}  // namespace

std::string configurationMissingNote(Platform& platform, std::string_view path) {
  if (path.empty()) {
    return "no configuration file named: run corvwait CONFIGURATION-FILE in the door's folder "
           "(see corvwait --help)";
  }
  const auto separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  return "cannot find the configuration file " + shown(platform, path) + ": no file " +
         displayText(name) + " in " + shown(platform, folderPart(path));
}

std::string byteOrderMarkNote(Platform& platform, std::string_view path) {
  return shown(platform, path) +
         " starts with a UTF-8 byte-order mark (EF BB BF); it was skipped and is not part of "
         "the board name";
}

std::string lineEndNote(Platform& platform, std::string_view path) {
  const std::string file = shown(platform, path);
  return file +
         " has lines that end in a line feed alone; its lines must end in CR LF: convert it "
         "with  sed -i 's/\\r*$/\\r/' " +
         file + "  (or unix2dos)";
}

std::string noBulletinsNote(Platform& platform, std::string_view path,
                            const ConfigurationSlots& slots) {
  return shown(platform, path) + " names no bulletin: line 5 reads \"" + displayText(slots[4]) +
         "\" and line 6 reads \"" + displayText(slots[5]) +
         "\"; give a bulletin's path on either line";
}

std::string createdEmptyNote(Platform& platform, std::string_view fileName) {
  return "no " + std::string(fileName) + " was in " + shown(platform, ".") +
         ", so an empty one was created there: corvwait must run in the door's folder, where "
         "CORV.INX and CORV.DAT are";
}

std::string missingBaseFileNote(Platform& platform, std::string_view fileName) {
  return "no " + std::string(fileName) + " in " + shown(platform, ".") +
         ": a run here would create an empty one and empty the bulletins; corvwait must run in "
         "the door's folder, where CORV.INX and CORV.DAT are";
}

}  // namespace corvwait
