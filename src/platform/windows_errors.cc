#include "platform/windows_errors.h"

#include <string>

#include "base/failure.h"

namespace corvwait {

std::string_view messageForWindowsError(std::uint32_t code, Operation operation,
                                        std::string_view otherRefusal) {
  const bool locking = operation == Operation::kLock || operation == Operation::kUnlock;
  switch (code) {
    case 1:   // ERROR_INVALID_FUNCTION: the file system cannot do it (a lock on some shares)
    case 50:  // ERROR_NOT_SUPPORTED
      return locking ? message::kFeatureUnavailable : otherRefusal;
    case 2:  // ERROR_FILE_NOT_FOUND
      // Only a file the run did not create reaches this row; a missing folder is code 3.
      return operation == Operation::kCreate ? message::kPathNotFound : message::kFileNotFound;
    case 3:    // ERROR_PATH_NOT_FOUND
    case 53:   // ERROR_BAD_NETPATH
    case 67:   // ERROR_BAD_NET_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 267:  // ERROR_DIRECTORY: a file where the path needs a folder
      return message::kPathNotFound;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      return message::kTooManyFiles;
    case 5:  // ERROR_ACCESS_DENIED: read-only, a folder, no right to it
      return locking ? message::kPermissionDenied : message::kPathFileAccessError;
    case 8:   // ERROR_NOT_ENOUGH_MEMORY
    case 14:  // ERROR_OUTOFMEMORY
      return message::kOutOfMemory;
    case 15:  // ERROR_INVALID_DRIVE
    case 55:  // ERROR_DEV_NOT_EXIST
      return message::kDeviceUnavailable;
    case 19:    // ERROR_WRITE_PROTECT
    case 1224:  // ERROR_USER_MAPPED_FILE: mapped by another program, cannot be cut
      return message::kPathFileAccessError;
    case 21:  // ERROR_NOT_READY: no medium in the drive
      return message::kDiskNotReady;
    case 23:    // ERROR_CRC
    case 25:    // ERROR_SEEK
    case 26:    // ERROR_NOT_DOS_DISK
    case 27:    // ERROR_SECTOR_NOT_FOUND
    case 1785:  // ERROR_UNRECOGNIZED_MEDIA
      return message::kDiskMediaError;
    case 29:    // ERROR_WRITE_FAULT
    case 30:    // ERROR_READ_FAULT
    case 1117:  // ERROR_IO_DEVICE
      return message::kDeviceIoError;
    case 31:  // ERROR_GEN_FAILURE: the device does not work
      return message::kDeviceFault;
    case 32:  // ERROR_SHARING_VIOLATION: another program has it open and shares it with none
    case 33:  // ERROR_LOCK_VIOLATION: another process holds a lock over the range
      return message::kPermissionDenied;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return message::kDiskFull;
    case 123:  // ERROR_INVALID_NAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return message::kBadFileName;
    default:
      return otherRefusal.empty() ? std::string_view(message::kUnprintableError) : otherRefusal;
  }
}

void failForWindowsError(std::uint32_t code, Operation operation, std::string_view otherRefusal) {
  throw Failure(std::string(messageForWindowsError(code, operation, otherRefusal)));
}

}  // namespace corvwait
