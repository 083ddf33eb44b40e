#include "platform/windows_errors.h"

#ifdef _WIN32
#include "platform/windows_system.h"
#endif

#include <new>
#include <string>

#include "base/failure.h"
#include "platform/windows_rules.h"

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

void failForWindowsError(std::uint32_t code, Operation operation, std::string_view otherRefusal,
                         std::string_view absolutePath, std::string_view why) {
  throw Failure(std::string(messageForWindowsError(code, operation, otherRefusal)),
                refusalNote(operation, absolutePath, why));
}

std::string windowsReason(std::uint32_t code, std::u16string_view systemText) {
  while (!systemText.empty() && (systemText.back() == u'.' || systemText.back() == u' ' ||
                                 systemText.back() == u'\r' || systemText.back() == u'\n')) {
    systemText.remove_suffix(1);
  }
  const bool hasText = !systemText.empty();
  std::string reason = windows_rules::toCodePage437(systemText);
  if (hasText) reason += " (";
  reason += "Windows error " + std::to_string(code);
  if (hasText) reason += ')';
  return reason;
}

#ifdef _WIN32
std::string windowsReason(std::uint32_t code) {
  try {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string systemText;
    for (DWORD i = 0; text != nullptr && i < length; ++i) {
      systemText.push_back(static_cast<char16_t>(text[i]));
    }
    if (text != nullptr) LocalFree(text);
    return windowsReason(code, systemText);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}
#endif

}  // namespace corvwait
