#include "platform/windows_platform.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "platform/drive_rule.h"
#include "platform/windows_console.h"
#include "platform/windows_errors.h"
#include "platform/windows_rules.h"
#include "platform/windows_system.h"

namespace corvwait {
namespace {

// One call moves at most this much, so that every count fits a DWORD.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// A path from the configuration's bytes (code page 437) as Windows names it.
std::wstring widePath(std::string_view path) {
  const std::u16string text = windows_rules::fromCodePage437(path);
  std::wstring wide;
  wide.reserve(text.size());
  for (const char16_t unit : text)
    wide.push_back(unit == u'/' ? L'\\' : static_cast<wchar_t>(unit));
  return wide;
}

/// The path made absolute as Windows resolves it (GetFullPathNameW), in code page 437; the
/// path as it is where the system cannot say. "." and an empty path name the current folder.
std::string fullPath(std::string_view path) {
  const std::wstring wide = widePath(path.empty() ? std::string_view(".") : path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string(path);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::string(path);
  std::u16string text;
  text.reserve(length);
  for (DWORD i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(full[i]));
  return windows_rules::toCodePage437(text);
}

/// The reason for a refusal by the system: its text for code, or who holds a lock.
std::string reasonFor(DWORD code, Operation operation) {
  if (code == ERROR_LOCK_VIOLATION && operation == Operation::kLock) {
    return "locked by another process";
  }
  return windowsReason(code);
}

/// Throws the failure of the refusal that GetLastError names, its note naming path made
/// absolute and the reason.
[[noreturn]] void failForLastError(Operation operation, std::string_view otherRefusal,
                                   std::string_view path) {
  const DWORD code = GetLastError();
  std::string absolute;
  std::string why;
  try {
    absolute = fullPath(path);
    why = reasonFor(code, operation);
  } catch (const std::bad_alloc&) {
    failForWindowsError(code, operation, otherRefusal);
  }
  failForWindowsError(code, operation, otherRefusal, absolute, why);
}

/// A refusal that Windows did not report as one (a write the medium took nothing of), with
/// its note.
[[noreturn]] void refuse(const char* message, Operation operation, std::string_view path,
                         std::string_view why) {
  std::string note;
  try {
    note = refusalNote(operation, fullPath(path), why);
  } catch (const std::bad_alloc&) {
    // Reported without its note.
  }
  throw Failure(message, std::move(note));
}

/// The same path with its last component in upper case: the name that a new file gets.
std::wstring newFilePath(std::string_view path) {
  std::string upper(path);
  std::size_t start = upper.find_last_of("/\\");
  start = start == std::string::npos ? (upper.size() >= 2 && upper[1] == ':' ? 2 : 0) : start + 1;
  for (std::size_t i = start; i < upper.size(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  return widePath(upper);
}

/// The words for a path that Windows opens as a device wherever it stands, or nothing when
/// it names none: opening NUL, a COM port (maybe the board's modem) or a raw disk does things
/// of its own, so such a path is never opened.
std::optional<std::string> deviceNameReason(std::string_view path) {
  if (windows_rules::namesReservedDevice(path)) {
    return "the name is a device of Windows (NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9) in "
           "every folder, not a file";
  }
  if (windows_rules::namesDeviceNamespace(path)) {
    return "it reaches into the device namespace of Windows, where a disk opens as one file";
  }
  return std::nullopt;
}

/// A file as a walk shows it to the rules: Windows has no owners and mode bits for them
/// (access control lists instead), so every file is shown as the running account's, mode 0,
/// and no symbolic link is ever shown (CreateFileW follows them itself).
EntryStatus fileStatus(std::string_view path, FileType type, DWORD attributes, bool opened) {
  EntryStatus entry;
  entry.kind = EntryKind::kFile;
  entry.path = fullPath(path);
  entry.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::kFolder : type;
  entry.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  entry.opened = opened;
  return entry;
}

/// A handle, closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (valid()) CloseHandle(handle_);
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

DWORD desiredAccess(Access access) {
  switch (access) {
    case Access::kRead:
      return GENERIC_READ;
    case Access::kWrite:
      return GENERIC_WRITE;
    case Access::kReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

Handle createFile(const std::wstring& path, DWORD access, DWORD disposition) {
  return Handle(CreateFileW(path.c_str(), access, kShareReadWrite, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// The handle opened, judged as the file it is: one that is not a disk file (a pipe, a
/// console, a printer port by another name) or a folder is refused, and so is a read-only
/// file opened for writing, which Windows refuses by itself but a file system under Wine may
/// not. The handle is closed at once when refused.
Handle judgeOpened(Handle handle, std::string_view path, EntryCheck& check) {
  const DWORD handleType = GetFileType(handle.get());
  const FileType type = handleType == FILE_TYPE_DISK   ? FileType::kRegular
                        : handleType == FILE_TYPE_PIPE ? FileType::kPipe
                                                       : FileType::kOtherDevice;
  BY_HANDLE_FILE_INFORMATION information;
  const DWORD attributes =
      type == FileType::kRegular && GetFileInformationByHandle(handle.get(), &information)
          ? information.dwFileAttributes
          : 0;
  check.judge(fileStatus(path, type, attributes, true));
  return handle;
}

/// The identity of an open handle; path names it in the note of a refusal, when it has one.
FileIdentity identityOf(HANDLE handle, std::string_view path = {}) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) {
    if (path.empty())
      failForWindowsError(GetLastError(), Operation::kRead, message::kPathFileAccessError);
    failForLastError(Operation::kRead, message::kPathFileAccessError, path);
  }
  // The volume and the file's index on it: mingw's stat gives every file the same inode.
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFF'FFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

/// Writes every byte to a standard handle, best effort: a closed or full standard output or
/// error must not end the run.
void writeAll(HANDLE handle, std::string_view bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    if (!WriteFile(handle, bytes.data(), chunk, &put, nullptr) || put == 0) return;
    bytes.remove_prefix(put);
  }
}

class WindowsFile final : public File {
 public:
  WindowsFile(Handle handle, std::string_view path) : handle_(std::move(handle)), path_(path) {}

  // Windows reads ahead of sequential reads itself and has no read that refuses to wait for the
  // disk: the scan's cold read falls back to plain reads.
  std::optional<CachedRead> readCachedAt(std::uint64_t, std::span<std::uint8_t>) override {
    return std::nullopt;
  }

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED place = at(offset + done);
      DWORD got = 0;
      const auto chunk = static_cast<DWORD>(std::min(buffer.size() - done, kMostPerCall));
      if (!ReadFile(handle_.get(), buffer.data() + done, chunk, &got, &place)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        failForLastError(Operation::kRead, message::kPathFileAccessError, path_);
      }
      if (got == 0) break;  // End of file: the caller sees the shorter count.
      done += got;
    }
    return done;
  }

  std::uint64_t size() override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle_.get(), &length)) {
      failForLastError(Operation::kRead, message::kPathFileAccessError, path_);
    }
    return length.QuadPart < 0 ? 0 : static_cast<std::uint64_t>(length.QuadPart);
  }

  void write(std::span<const std::uint8_t> bytes) override {
    // Written at a position of its own, so that the reads at an offset cannot move it.
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED place = at(position_);
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMostPerCall));
      if (!WriteFile(handle_.get(), bytes.data() + done, chunk, &put, &place)) {
        failForLastError(Operation::kWrite, message::kPathFileAccessError, path_);
      }
      if (put == 0) {
        refuse(message::kDiskFull, Operation::kWrite, path_, "the medium took no more bytes");
      }
      done += put;
      position_ += put;
    }
  }

  void truncate() override {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_.get())) {
      failForLastError(Operation::kTruncate, message::kPathFileAccessError, path_);
    }
    position_ = 0;
  }

  void lock() override {
    OVERLAPPED place = at(0);
    if (!LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    kLockLength, 0, &place)) {
      failForLastError(Operation::kLock, message::kPermissionDenied, path_);
    }
  }

  void unlock() override {
    OVERLAPPED place = at(0);
    if (!UnlockFileEx(handle_.get(), 0, kLockLength, 0, &place)) {
      failForLastError(Operation::kUnlock, message::kPermissionDenied, path_);
    }
  }

  FileIdentity identity() override { return identityOf(handle_.get(), path_); }

  // Windows names no holder of a byte-range lock: a moment's lock, taken and let go at once,
  // tells whether another process holds one. Nothing is written meanwhile.
  std::optional<std::string> lockHolder() override {
    OVERLAPPED place = at(0);
    if (LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   kLockLength, 0, &place)) {
      OVERLAPPED again = at(0);
      UnlockFileEx(handle_.get(), 0, kLockLength, 0, &again);
      return std::nullopt;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION) return std::string("another process");
    return std::nullopt;  // Locking itself fails here: the run's lock reports it.
  }

 private:
  static constexpr DWORD kLockLength = 0xFFFF'FFFFu;

  Handle handle_;
  std::string path_;  // As the run named it, for the notes of failures.
  std::uint64_t position_ = 0;
};

class WindowsBuffer final : public Buffer {
 public:
  explicit WindowsBuffer(std::size_t size) : size_(size) {
    if (size_ == 0) return;
    // Committed at once, so that the system has the memory for it before the first read.
    void* memory = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(memory);
  }
  ~WindowsBuffer() override {
    if (bytes_ != nullptr) VirtualFree(bytes_, 0, MEM_RELEASE);
  }
  WindowsBuffer(const WindowsBuffer&) = delete;
  WindowsBuffer& operator=(const WindowsBuffer&) = delete;

  std::span<std::uint8_t> bytes() override { return {bytes_, size_}; }

 private:
  std::size_t size_;
  std::uint8_t* bytes_ = nullptr;
};

// --- the console -------------------------------------------------------------------------

/// The console as the run found it, to give it back at every end, from the control handler
/// too (which runs on a thread of its own: only these plain values are shared).
struct ConsoleAtStart {
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
  bool outputIsConsole = false;
  bool inputIsConsole = false;
  DWORD outputMode = 0;
  DWORD inputMode = 0;
  WORD attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  UINT outputCodePage = 0;
  volatile LONG takenBack = 0;
};

ConsoleAtStart console;

void giveConsoleBack() {
  if (InterlockedExchange(&console.takenBack, 1) != 0) return;
  if (console.outputIsConsole) {
    SetConsoleTextAttribute(console.output, console.attributes);
    SetConsoleCursorInfo(console.output, &console.cursor);
    SetConsoleMode(console.output, console.outputMode);
    if (console.outputCodePage != 0) SetConsoleOutputCP(console.outputCodePage);
  }
  if (console.inputIsConsole) SetConsoleMode(console.input, console.inputMode);
}

// Held by the run's thread while the ending events are held back. The control handler takes
// it and never lets it go: an event waits for the end of a hold, and no hold begins once an
// event has come.
SRWLOCK endingEventsHeld = SRWLOCK_INIT;

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      AcquireSRWLockExclusive(&endingEventsHeld);
      giveConsoleBack();
      break;
    default:
      break;
  }
  // The run then ends as the system ends it; a bulletin not yet cut keeps its old text.
  return FALSE;
}

/// Key-down events other than modifiers that are queued on the console's input now.
std::size_t queuedKeys() {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(console.input, &count) || count == 0) return 0;
  std::vector<INPUT_RECORD> events(count);
  DWORD read = 0;
  if (!PeekConsoleInputW(console.input, events.data(), count, &read)) return 0;
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.begin() + read, [](const INPUT_RECORD& event) {
        return event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
               !windows_rules::isModifierKey(event.Event.KeyEvent.wVirtualKeyCode);
      }));
}

bool hasWildcard(std::string_view name) { return name.find_first_of("*?") != name.npos; }

/// Whether a search (a folder and a pattern) finds an ordinary file.
bool searchFindsFile(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool file = false;
  do {
    file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  } while (!file && FindNextFileW(search, &found));
  FindClose(search);
  return file;
}

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform(int argc, wchar_t** argv, ConsoleDrawing drawing) : argc_(argc), argv_(argv) {
    takeConsole(drawing);
  }
  ~WindowsPlatform() override { giveConsoleBack(); }
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  std::string commandTail() override {
    std::u16string tail;
    for (int i = 1; i < argc_; ++i) {
      if (i > 1) tail.push_back(u' ');
      for (const wchar_t* unit = argv_[i]; *unit != L'\0'; ++unit) {
        tail.push_back(static_cast<char16_t>(*unit));
      }
    }
    return windows_rules::toCodePage437(tail);
  }

  std::optional<bool> hasDrive(char letter) override { return systemHasDrive(letter); }

  std::string absolutePath(std::string_view path) override { return fullPath(path); }

  bool findFile(std::string_view path) override {
    if (deviceNameReason(path)) return false;
    const std::size_t cut = path.find_last_of("/\\");
    std::string_view last = cut == path.npos ? path : path.substr(cut + 1);
    std::string folder(cut == path.npos ? std::string_view() : path.substr(0, cut + 1));
    if (cut == path.npos && path.size() >= 2 && path[1] == ':') {
      folder = std::string(path.substr(0, 2));
      last.remove_prefix(2);
    }
    if (last.empty()) return searchFindsFile(widePath(folder.empty() ? "*" : folder + "*"));
    if (hasWildcard(last)) return searchFindsFile(widePath(path));
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                 EntryCheck& check) override {
    if (const std::optional<std::string> reason = deviceNameReason(path)) {
      EntryStatus device;
      device.path = std::string(path);  // Made absolute, a device's name is the device again.
      device.type = FileType::kDeviceName;
      device.reason = *reason;
      device.opened = false;
      check.judge(device);
      throw Failure(message::kDeviceUnavailable);  // Never opened, whatever the check says.
    }
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      check.judge(fileStatus(path, FileType::kRegular, attributes, false));
    }
    const DWORD access = desiredAccess(request.access);
    Handle handle = createFile(wide, access, OPEN_EXISTING);
    if (!handle.valid() && GetLastError() == ERROR_FILE_NOT_FOUND &&
        request.missing != IfMissing::kFail) {
      if (request.missing == IfMissing::kGiveNothing) return nullptr;
      handle = create(path, access, request.otherRefusal);
    }
    if (!handle.valid()) failForLastError(Operation::kOpen, request.otherRefusal, path);
    return std::make_unique<WindowsFile>(judgeOpened(std::move(handle), path, check), path);
  }

  ReadOnlyWords readOnlyWords() override {
    return {"its read-only attribute is set", "the attribute is cleared (attrib -R)"};
  }

  // Windows files carry access control lists, not an owner's mode bits: who may change the
  // configuration is what its folder's list says, which the sysop sets for the board's
  // account. Every file is shown to the rules as the running account's (fileStatus), so the
  // configuration's check passes it, on purpose; docs/security.md says so.
  // Asked only by a check of owners and modes, which Windows does not make (openChecked).
  std::uint32_t runningUser() override { return 0; }
  std::string userName(std::uint32_t) override { return "the running account"; }
  std::string groupName(std::uint32_t) override { return "its group"; }
  bool groupIsPrivateTo(std::uint32_t, std::uint32_t) override { return false; }

  std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) override {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    return identityOf(handle);
  }

  void silenceStandardStream(StandardStream stream) override {
    (stream == StandardStream::kOutput ? outputSilenced_ : errorSilenced_) = true;
    const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return;
    SetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, null);
  }

  std::optional<FileIdentity> identify(std::string_view path) override {
    if (deviceNameReason(path)) return std::nullopt;
    // No access asked: only the file's identity is read, and a folder opens too.
    Handle handle(CreateFileW(widePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &information)) {
      return std::nullopt;
    }
    return identityOf(handle.get());
  }

  std::vector<FileIdentity> standardFileIdentities() override {
    std::vector<FileIdentity> identities;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE handle = GetStdHandle(which);
      BY_HANDLE_FILE_INFORMATION information;
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
          GetFileType(handle) == FILE_TYPE_DISK &&
          GetFileInformationByHandle(handle, &information) &&
          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        identities.push_back(identityOf(handle));
      }
    }
    return identities;
  }

  std::unique_ptr<Buffer> allocateBuffer(std::size_t size) override {
    return std::make_unique<WindowsBuffer>(size);
  }

  bool outputIsTerminal() override { return console.outputIsConsole; }
  std::optional<TerminalSize> outputTerminalSize() override {
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!console.outputIsConsole || !GetConsoleScreenBufferInfo(console.output, &information)) {
      return std::nullopt;
    }
    // The window, not the buffer: the buffer is often 9001 rows that scroll past it.
    return TerminalSize{information.srWindow.Right - information.srWindow.Left + 1,
                        information.srWindow.Bottom - information.srWindow.Top + 1};
  }
  bool keyboardIsTerminal() override { return console.inputIsConsole; }

  void writeOutput(std::string_view bytes) override {
    if (outputSilenced_) return;
    if (console.outputIsConsole && !virtualTerminal_) {
      apiWriter_->write(bytes);
    } else {
      // A file or a pipe gets the bytes as they are: no text mode, no line-end translation.
      writeAll(console.output, bytes);
    }
  }

  void writeDiagnostic(std::string_view text) override {
    std::string line = "corvwait: ";
    line.append(text);
    line.push_back('\n');
    if (!errorSilenced_) writeAll(GetStdHandle(STD_ERROR_HANDLE), line);
  }

  void setScreenHeld(bool held) override {
    if (!console.outputIsConsole) return;
    // The escape sequences hide and show the cursor as well; the console API does it for a
    // console that ignores them.
    CONSOLE_CURSOR_INFO cursor = console.cursor;
    cursor.bVisible = held ? FALSE : TRUE;
    SetConsoleCursorInfo(console.output, &cursor);
    if (held) {
      if (!virtualTerminal_) {
        // Without the terminal's delayed wrap, a character in column 80 would move the cursor
        // to the next row before the screen's own line end.
        SetConsoleMode(console.output, (console.outputMode | ENABLE_PROCESSED_OUTPUT) &
                                           ~DWORD{ENABLE_WRAP_AT_EOL_OUTPUT});
      }
      return;
    }
    SetConsoleTextAttribute(console.output, console.attributes);
    // The notes that follow the screen are plain lines, which need the wrap at the end of a
    // row that the screen switched off.
    if (!virtualTerminal_) SetConsoleMode(console.output, console.outputMode);
  }

  void holdEndingSignals(bool held) override {
    if (held == endingEventsHeldByRun_) return;
    endingEventsHeldByRun_ = held;
    if (held) {
      AcquireSRWLockExclusive(&endingEventsHeld);
    } else {
      ReleaseSRWLockExclusive(&endingEventsHeld);
    }
  }

  void pause(int seconds) override { Sleep(static_cast<DWORD>(std::max(seconds, 0)) * 1000); }

  void pauseForKey(int seconds) override {
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(std::max(seconds, 0)) * 1000;
    if (!console.inputIsConsole) {
      Sleep(static_cast<DWORD>(std::max(seconds, 0)) * 1000);
      return;
    }
    // Keys already queued do not count; the key that ends the pause stays queued.
    std::size_t queuedAtStart = queuedKeys();
    while (GetTickCount64() < deadline) {
      const std::size_t queued = queuedKeys();
      if (queued > queuedAtStart) break;
      queuedAtStart = std::min(queuedAtStart, queued);  // Read meanwhile by another program.
      Sleep(10);                                        // A key is noticed within 10 ms.
    }
  }

  void awaitKey() override {
    Sleep(100);
    if (!console.inputIsConsole) return;
    FlushConsoleInputBuffer(console.input);
    for (;;) {
      INPUT_RECORD event;
      DWORD read = 0;
      if (!ReadConsoleInputW(console.input, &event, 1, &read)) break;
      if (read == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
          !windows_rules::isModifierKey(event.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    FlushConsoleInputBuffer(console.input);
  }

 private:
  /// Takes the console when standard output is one: virtual-terminal processing where the
  /// console has it and drawing allows, the console API otherwise; code page 437 for the
  /// names and the frames.
  void takeConsole(ConsoleDrawing drawing) {
    console.output = GetStdHandle(STD_OUTPUT_HANDLE);
    console.input = GetStdHandle(STD_INPUT_HANDLE);
    // GetConsoleMode, not _isatty: _isatty is true for NUL as well.
    console.inputIsConsole = GetConsoleMode(console.input, &console.inputMode) != 0;
    console.outputIsConsole = GetConsoleMode(console.output, &console.outputMode) != 0;
    // Installed whatever the output is: a held rewrite of the bulletins waits in it.
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    if (!console.outputIsConsole) return;
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (GetConsoleScreenBufferInfo(console.output, &information)) {
      console.attributes = information.wAttributes;
    }
    GetConsoleCursorInfo(console.output, &console.cursor);
    console.outputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(437);
    virtualTerminal_ = drawing == ConsoleDrawing::kEscapesWhereOffered &&
                       SetConsoleMode(console.output, console.outputMode | ENABLE_PROCESSED_OUTPUT |
                                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    // The console API's line feeds need processed output; the wrap goes only with the screen.
    if (!virtualTerminal_) {
      SetConsoleMode(console.output, console.outputMode | ENABLE_PROCESSED_OUTPUT);
      apiWriter_.emplace(console.output, console.attributes, console.cursor);
    }
  }

  /// Creates the file at path empty, its name in upper case, and gives it opened with the
  /// access asked for; a file made meanwhile by another is opened as it is, never cut.
  static Handle create(std::string_view path, DWORD access, std::string_view otherRefusal) {
    Handle created = createFile(newFilePath(path), GENERIC_WRITE, CREATE_NEW);
    if (!created.valid() && GetLastError() != ERROR_FILE_EXISTS) {
      failForLastError(Operation::kCreate, otherRefusal, path);
    }
    if (access == GENERIC_WRITE && created.valid()) return created;
    created = Handle();
    return createFile(widePath(path), access, OPEN_EXISTING);
  }

  int argc_;
  wchar_t** argv_;
  bool virtualTerminal_ = false;
  bool outputSilenced_ = false;
  bool errorSilenced_ = false;
  bool endingEventsHeldByRun_ = false;
  std::optional<ConsoleApiWriter> apiWriter_;  // Drawing through the console API, when it is.
};

}  // namespace

Platform& windowsPlatform(int argc, wchar_t** argv, ConsoleDrawing drawing) {
  static WindowsPlatform platform(argc, argv, drawing);
  return platform;
}

}  // namespace corvwait
