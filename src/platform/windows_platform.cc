#include "platform/windows_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/drive_rule.h"
#include "platform/windows_errors.h"
#include "platform/windows_rules.h"

namespace corvwait {
namespace {

// One call moves at most this much, so that every count fits a DWORD.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

[[noreturn]] void failForLastError(Operation operation, std::string_view otherRefusal) {
  failForWindowsError(GetLastError(), operation, otherRefusal);
}

/// A path from the configuration's bytes (code page 437) as Windows names it.
std::wstring widePath(std::string_view path) {
  const std::u16string text = windows_rules::fromCodePage437(path);
  std::wstring wide;
  wide.reserve(text.size());
  for (const char16_t unit : text)
    wide.push_back(unit == u'/' ? L'\\' : static_cast<wchar_t>(unit));
  return wide;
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

/// Refused before anything is opened: opening NUL, a COM port (maybe the board's modem) or a
/// raw disk does things of its own.
void refuseDevices(std::string_view path) {
  if (windows_rules::namesReservedDevice(path) || windows_rules::namesDeviceNamespace(path)) {
    throw Failure(message::kDeviceUnavailable);
  }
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

/// A handle that is not a disk file (a pipe, a console, a printer port by another name) is
/// closed at once and refused, as a folder is; so is a read-only file opened for writing,
/// which Windows refuses by itself but a file system under Wine may not.
Handle confirmDiskFile(Handle handle, DWORD access) {
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) throw Failure(message::kDeviceUnavailable);
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle.get(), &information)) {
    const DWORD attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        ((access & GENERIC_WRITE) != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0)) {
      throw Failure(message::kPathFileAccessError);
    }
  }
  return handle;
}

FileIdentity identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) {
    failForLastError(Operation::kRead, message::kPathFileAccessError);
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
  explicit WindowsFile(Handle handle) : handle_(std::move(handle)) {}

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
        failForLastError(Operation::kRead, message::kPathFileAccessError);
      }
      if (got == 0) break;  // End of file: the caller sees the shorter count.
      done += got;
    }
    return done;
  }

  std::uint64_t size() override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle_.get(), &length)) {
      failForLastError(Operation::kRead, message::kPathFileAccessError);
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
        failForLastError(Operation::kWrite, message::kPathFileAccessError);
      }
      if (put == 0) throw Failure(message::kDiskFull);
      done += put;
      position_ += put;
    }
  }

  void truncate() override {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_.get())) {
      failForLastError(Operation::kTruncate, message::kPathFileAccessError);
    }
    position_ = 0;
  }

  void lock() override {
    OVERLAPPED place = at(0);
    if (!LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    kLockLength, 0, &place)) {
      failForLastError(Operation::kLock, message::kPermissionDenied);
    }
  }

  void unlock() override {
    OVERLAPPED place = at(0);
    if (!UnlockFileEx(handle_.get(), 0, kLockLength, 0, &place)) {
      failForLastError(Operation::kUnlock, message::kPermissionDenied);
    }
  }

  FileIdentity identity() override { return identityOf(handle_.get()); }

 private:
  static constexpr DWORD kLockLength = 0xFFFF'FFFFu;

  Handle handle_;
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

/// Draws the escape sequences that the screen uses through the console API, for a console
/// that has no virtual-terminal processing (Windows 7 and 8.1): cursor placement, the 16
/// colours, clearing, the scrolling region of rows 1 to 24 and the cursor's visibility.
class ConsoleApiWriter {
 public:
  void write(std::string_view bytes) {
    std::size_t textStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (state_ == State::kText) {
        if (c != '\x1b' && c != '\n') continue;
        writeText(bytes.substr(textStart, i - textStart));
        if (c == '\n') {
          lineFeed();
        } else {
          state_ = State::kEscape;
        }
        textStart = i + 1;
        continue;
      }
      textStart = i + 1;
      if (state_ == State::kEscape) {
        state_ = c == '[' ? State::kSequence : State::kText;
        parameters_.clear();
        privateMode_ = false;
      } else if (c == '?' && parameters_.empty()) {
        privateMode_ = true;
      } else if ((c >= '0' && c <= '9') || c == ';') {
        parameters_.push_back(c);
      } else {
        perform(c);
        state_ = State::kText;
      }
    }
    if (state_ == State::kText) writeText(bytes.substr(textStart));
  }

 private:
  enum class State { kText, kEscape, kSequence };

  static void writeText(std::string_view text) {
    while (!text.empty()) {
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 4096));
      if (!WriteConsoleA(console.output, text.data(), chunk, &put, nullptr) || put == 0) return;
      text.remove_prefix(put);
    }
  }

  std::vector<int> numbers() const {
    std::vector<int> values{0};
    for (const char c : parameters_) {
      if (c == ';') {
        values.push_back(0);
      } else {
        values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
      }
    }
    return values;
  }

  static bool screenInformation(CONSOLE_SCREEN_BUFFER_INFO& information) {
    return GetConsoleScreenBufferInfo(console.output, &information) != 0;
  }

  void perform(char command) {
    const std::vector<int> values = numbers();
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!screenInformation(information)) return;
    const SMALL_RECT window = information.srWindow;
    switch (command) {
      case 'H': {
        const int row = std::max(values[0], 1);
        const int column = std::max(values.size() > 1 ? values[1] : 1, 1);
        COORD place;
        place.X = static_cast<SHORT>(std::min(window.Left + column - 1, information.dwSize.X - 1));
        place.Y = static_cast<SHORT>(std::min(window.Top + row - 1, information.dwSize.Y - 1));
        SetConsoleCursorPosition(console.output, place);
        break;
      }
      case 'J': {
        const auto width = static_cast<DWORD>(information.dwSize.X);
        const auto rows = static_cast<DWORD>(window.Bottom - window.Top + 1);
        const COORD origin{0, window.Top};
        DWORD done = 0;
        FillConsoleOutputCharacterA(console.output, ' ', width * rows, origin, &done);
        FillConsoleOutputAttribute(console.output, information.wAttributes, width * rows, origin,
                                   &done);
        break;
      }
      case 'm':
        setColours(values, information.wAttributes);
        break;
      case 'r':
        regionTop_ = parameters_.empty() ? 0 : std::max(values[0], 1);
        regionBottom_ = parameters_.empty() || values.size() < 2 ? 0 : values[1];
        // Setting the region homes the cursor, as a terminal does.
        SetConsoleCursorPosition(console.output, COORD{window.Left, window.Top});
        break;
      case 'l':
      case 'h':
        if (privateMode_ && values[0] == 25) {
          CONSOLE_CURSOR_INFO cursor = console.cursor;
          cursor.bVisible = command == 'h';
          SetConsoleCursorInfo(console.output, &cursor);
        }
        break;
      default:
        break;  // Nothing else is written to the screen.
    }
  }

  static void setColours(const std::vector<int>& values, WORD attributes) {
    // ANSI orders red, green, blue from bit 0 up; the console's attribute from bit 2 down.
    const auto consoleColour = [](int ansi) {
      return static_cast<WORD>(((ansi & 1) ? 4 : 0) | (ansi & 2) | ((ansi & 4) ? 1 : 0));
    };
    for (const int value : values) {
      if (value == 0) {
        attributes = console.attributes;
      } else if (value >= 30 && value <= 37) {
        attributes = static_cast<WORD>((attributes & 0xF0) | consoleColour(value - 30));
      } else if (value >= 90 && value <= 97) {
        attributes = static_cast<WORD>((attributes & 0xF0) | consoleColour(value - 90) | 8);
      } else if (value >= 40 && value <= 47) {
        attributes = static_cast<WORD>((attributes & 0x0F) | (consoleColour(value - 40) << 4));
      }
    }
    SetConsoleTextAttribute(console.output, attributes);
  }

  /// A line feed on the region's last row moves the region's rows up by one; anywhere else it
  /// is the console's own.
  void lineFeed() const {
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (regionBottom_ == 0 || !screenInformation(information) ||
        information.dwCursorPosition.Y != information.srWindow.Top + regionBottom_ - 1) {
      writeText("\n");
      return;
    }
    const SHORT top = static_cast<SHORT>(information.srWindow.Top + regionTop_ - 1);
    const SHORT bottom = static_cast<SHORT>(information.srWindow.Top + regionBottom_ - 1);
    const SMALL_RECT moved{0, static_cast<SHORT>(top + 1),
                           static_cast<SHORT>(information.dwSize.X - 1), bottom};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = information.wAttributes;
    ScrollConsoleScreenBufferW(console.output, &moved, nullptr, COORD{0, top}, &blank);
  }

  State state_ = State::kText;
  std::string parameters_;
  bool privateMode_ = false;
  int regionTop_ = 0;
  int regionBottom_ = 0;
};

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

  void checkDrive(std::string_view path) override { refuseMissingDrive(path); }

  bool findFile(std::string_view path) override {
    if (windows_rules::namesReservedDevice(path) || windows_rules::namesDeviceNamespace(path)) {
      return false;
    }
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

  std::unique_ptr<File> open(std::string_view path, Access access,
                             std::string_view otherRefusal) override {
    refuseDevices(path);
    Handle handle = createFile(widePath(path), desiredAccess(access), OPEN_EXISTING);
    if (!handle.valid()) failForLastError(Operation::kOpen, otherRefusal);
    return std::make_unique<WindowsFile>(confirmDiskFile(std::move(handle), desiredAccess(access)));
  }

  // Windows files carry access control lists, not an owner's mode bits: who may change the
  // configuration is what its folder's list says, which the sysop sets for the board's
  // account. No entry is judged here, on purpose; docs/security.md says so.
  std::unique_ptr<File> openChecked(std::string_view path, EntryCheck&,
                                    std::string_view otherRefusal) override {
    return open(path, Access::kRead, otherRefusal);
  }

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

  std::unique_ptr<File> openOrCreate(std::string_view path, Access access,
                                     std::string_view otherRefusal) override {
    return std::make_unique<WindowsFile>(openCreating(path, desiredAccess(access), otherRefusal));
  }

  std::unique_ptr<File> openOutputFile(std::string_view path,
                                       std::string_view otherRefusal) override {
    // Opened as it is, never cut; a read-only file refuses the write access itself.
    return std::make_unique<WindowsFile>(openCreating(path, GENERIC_WRITE, otherRefusal));
  }

  OutputFileState inspectOutputFile(std::string_view path, std::string_view otherRefusal) override {
    // openOutputFile's own opening of an existing file, which cuts and writes nothing; a file
    // that is not there is one that opening would create, unless its folder is missing too.
    // Windows names no holder of a byte-range lock, and finding one would take the lock, so
    // lockedBy stays empty: the run's lock reports it.
    refuseDevices(path);
    Handle handle = createFile(widePath(path), GENERIC_WRITE, OPEN_EXISTING);
    OutputFileState state;
    if (!handle.valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return state;
      failForLastError(Operation::kOpen, otherRefusal);
    }
    handle = confirmDiskFile(std::move(handle), GENERIC_WRITE);
    state.exists = true;
    state.identity = identityOf(handle.get());
    return state;
  }

  std::optional<FileIdentity> identify(std::string_view path) override {
    if (windows_rules::namesReservedDevice(path) || windows_rules::namesDeviceNamespace(path)) {
      return std::nullopt;
    }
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
      apiWriter_.write(bytes);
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
    }
  }

  /// Opens path with the access asked for, creating it empty (its name in upper case) when it
  /// does not exist, and never cutting it; a device is refused before, any handle that is not
  /// a disk file after.
  static Handle openCreating(std::string_view path, DWORD access, std::string_view otherRefusal) {
    refuseDevices(path);
    const std::wstring wide = widePath(path);
    Handle handle = createFile(wide, access, OPEN_EXISTING);
    if (!handle.valid() && GetLastError() == ERROR_FILE_NOT_FOUND) {
      Handle created = createFile(newFilePath(path), GENERIC_WRITE, CREATE_NEW);
      if (!created.valid() && GetLastError() != ERROR_FILE_EXISTS) {
        failForLastError(Operation::kCreate, otherRefusal);
      }
      if (access == GENERIC_WRITE && created.valid()) {
        return confirmDiskFile(std::move(created), access);
      }
      created = Handle();
      handle = createFile(wide, access, OPEN_EXISTING);
    }
    if (!handle.valid()) failForLastError(Operation::kOpen, otherRefusal);
    return confirmDiskFile(std::move(handle), access);
  }

  int argc_;
  wchar_t** argv_;
  bool virtualTerminal_ = false;
  bool outputSilenced_ = false;
  bool errorSilenced_ = false;
  bool endingEventsHeldByRun_ = false;
  ConsoleApiWriter apiWriter_;
};

}  // namespace

void refuseMissingDrive(std::string_view path) {
  const std::optional<char> letter = windows_rules::driveLetter(path);
  if (!letter) return;
  const wchar_t root[] = {static_cast<wchar_t>(*letter), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
    throw Failure(message::kDeviceUnavailable);
  }
}

Platform& windowsPlatform(int argc, wchar_t** argv, ConsoleDrawing drawing) {
  static WindowsPlatform platform(argc, argv, drawing);
  return platform;
}

}  // namespace corvwait
