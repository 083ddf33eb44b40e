/*
 * Maps an errno value and the operation that met it to a message and throws that as a Failure.
 * Both failForErrno overloads take their text from messageForErrno; the one given a path adds a
 * note through operationNote. errno itself is not read here, so callers pass the value before
 * another call can change it.
 */
#include "platform/posix_errors.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "base/failure.h"
#include "platform/posix_paths.h"

namespace corvwait {

// The view returned may be otherRefusal itself, so it lives no longer than the caller's text; the
// throwing overloads copy it into a string.
std::string_view messageForErrno(int err, Operation operation, std::string_view otherRefusal) {
  // Locks read some causes differently: EACCES is kPermissionDenied from kLock but
  // kPathFileAccessError from kOpen.
  const bool locking = operation == Operation::kLock || operation == Operation::kUnlock;
  switch (err) {
    case ENOENT:
      // A missing file reaches this table only where it was not created; a missing folder on
      // the way is told apart by the caller before it asks.
      return operation == Operation::kCreate ? message::kPathNotFound : message::kFileNotFound;
    case ENOTDIR:
      return message::kPathNotFound;
    case EACCES:
      return locking ? message::kPermissionDenied : message::kPathFileAccessError;
    case EAGAIN:
      return message::kPermissionDenied;
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return message::kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return message::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return message::kDiskFull;
    case EIO:
      return message::kDeviceIoError;
    case ENAMETOOLONG:
      return message::kBadFileName;
    case ENXIO:
    case ENODEV:
      return message::kDeviceUnavailable;
    case ENOLCK:
      return message::kPermissionDenied;
    case ENOSYS:
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    // Where both names have one value, as on Linux, a second case label would not compile.
    case ENOTSUP:
#endif
      return locking ? message::kFeatureUnavailable : otherRefusal;
    default:
      return otherRefusal.empty() ? std::string_view(message::kUnprintableError) : otherRefusal;
  }
}

void failForErrno(int err, Operation operation, std::string_view otherRefusal) {
  throw Failure(std::string(messageForErrno(err, operation, otherRefusal)));
}

std::string operationNote(Operation operation, const std::string& resolvedPath,
                          std::string_view why) {
  try {
    // absoluteOf builds its string outside refusalNote's own handler, so memory running out there
    // is caught here.
    return refusalNote(operation, absoluteOf(resolvedPath), why);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

void failForErrno(int err, Operation operation, std::string_view otherRefusal,
                  const std::string& resolvedPath) {
  const std::string_view message = messageForErrno(err, operation, otherRefusal);
  const char* why = std::strerror(err);
  throw Failure(std::string(message), operationNote(operation, resolvedPath, why));
}

}  // namespace corvwait
