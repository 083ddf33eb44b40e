// Everything the run asks of the operating system, behind one interface so that it can be
// mocked out for tests and ported: files, locks, standard output, keyboard and clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvwait {

/// Which device and which file an open file or a path is, to tell two spellings of one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// How a file is opened.
enum class Access { kRead, kWrite, kReadWrite };

/// What a read from the system's file cache got.
struct CachedRead {
  std::size_t bytes = 0;  ///< The bytes read, from the start of the buffer.
  bool complete = false;  ///< Whether that is all there is: the buffer is full or the file ends.
};

/// An open file; closing it (destruction) releases its lock.
/// Every refused operation throws a Failure with the message its cause maps to.
class File {
 public:
  virtual ~File() = default;

  /// Reads up to buffer.size() bytes at offset; returns how many, fewer only at the end of file.
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  /// Reads up to buffer.size() bytes at offset as far as the system holds them in its file
  /// cache, never waiting for the disk; nothing when the system cannot read this way.
  virtual std::optional<CachedRead> readCachedAt(std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer) = 0;
  /// The file's length in bytes, as it is now.
  virtual std::uint64_t size() = 0;
  /// Writes every byte at the current position, or fails ("Disk full" when the medium is full).
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  /// Cuts the file to length zero at the current position, the start of the file.
  virtual void truncate() = 0;
  /// Takes the exclusive whole-file lock without waiting for it.
  virtual void lock() = 0;
  /// Releases the lock taken by lock().
  virtual void unlock() = 0;
  /// The identity of the open file.
  virtual FileIdentity identity() = 0;
  /// Who holds a lock that would refuse lock() ("process 4711", or "another process" where the
  /// system names none), asked without keeping any lock; nothing when no one holds one.
  virtual std::optional<std::string> lockHolder() = 0;
};

/// What a walk to a file meets on its way: a folder passed through, a symbolic link followed,
/// or the file itself.
enum class EntryKind { kFolder, kLink, kFile };

/// What an entry of the file system is, as the system tells it.
enum class FileType {
  kRegular,
  kFolder,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kPipe,         ///< A handle that is a pipe (Windows); a FIFO in a folder is kFifo.
  kOtherDevice,  ///< Anything else that is not a file on a disk.
  kDeviceName,   ///< A name that the system opens as a device in every folder (Windows' NUL,
                 ///< COM1, its device namespace), whatever lies there; never opened.
};

/// The status of one entry that a walk met, for a rule above the platform to judge.
struct EntryStatus {
  EntryKind kind = EntryKind::kFile;
  std::string path;         ///< Absolute, as the walk met it, for a note; a device name as
                            ///< written, since made absolute it is only the device again.
  std::uint32_t owner = 0;  ///< The owning user's number.
  std::uint32_t group = 0;  ///< The owning group's number.
  std::uint32_t mode = 0;   ///< The permission bits, set-id and sticky bits included (07777).
  FileType type = FileType::kRegular;
  bool readOnly = false;  ///< The system marks the file read-only: no write permission bit at
                          ///< all, or the read-only attribute.
  bool opened = true;     ///< For a file: as opened, its descriptor or handle asked; false for
                          ///< the look before the open, whose type and read-only mark alone
                          ///< are judged, so that nothing opening would disturb is opened.
  std::string reason;     ///< For a device name: the system's words for why it is one.
};

/// Judges each entry of a walk before the walk goes on; a refusal throws its Failure.
class EntryCheck {
 public:
  virtual ~EntryCheck() = default;
  virtual void judge(const EntryStatus& entry) = 0;
};

/// What an open does where the path names nothing.
enum class IfMissing {
  kFail,         ///< Fails as the system does: "File not found", or "Path not found".
  kCreate,       ///< Creates the file empty, its name in upper case; never through a link,
                 ///< and never opening whatever was put in its place meanwhile.
  kGiveNothing,  ///< Gives no file, after the checks that creating it would meet (its
                 ///< folder, the right to write there), and creates nothing.
};

/// How a file is to be opened; it is never cut.
struct OpenRequest {
  Access access = Access::kRead;
  IfMissing missing = IfMissing::kFail;
  std::string_view otherRefusal;  ///< The message of a refusal whose cause has none of its own.
};

/// The system's own words for a read-only file, for a note: "it is read-only (MARK); corvwait
/// does not write it until MEND".
struct ReadOnlyWords {
  std::string_view mark;  ///< What makes it read-only ("no write permission bit").
  std::string_view mend;  ///< What the sysop does about it ("it has one (chmod u+w)").
};

/// Which standard stream.
enum class StandardStream { kOutput, kError };

/// The size of a terminal's window in character cells.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

/// Memory for a large buffer, from the system; given back when it goes.
class Buffer {
 public:
  virtual ~Buffer() = default;
  /// The buffer's bytes, on a 4 KiB boundary; their values are undefined until written.
  virtual std::span<std::uint8_t> bytes() = 0;
};

/// The operating system as the run sees it.
class Platform {
 public:
  virtual ~Platform() = default;

  // --- process ---------------------------------------------------------------------------
  /// The command tail: the arguments joined by single spaces.
  virtual std::string commandTail() = 0;

  // --- file system -----------------------------------------------------------------------
  /// Whether the system has the drive of this letter (A to Z, upper case), asked after the
  /// name checks and before any open; nothing where the system has no drives at all (POSIX),
  /// so that a drive letter names nothing there.
  virtual std::optional<bool> hasDrive(char letter) = 0;
  /// Whether path (wildcards allowed in its last component) names an existing ordinary file.
  virtual bool findFile(std::string_view path) = 0;
  /// Opens the file that path names, walking to it as the system allows without being
  /// turned against another file: check is shown every folder passed through (the first one
  /// included), every symbolic link met before it is followed, and the file twice, looked at
  /// before it is opened (so that a device is refused unopened) and as opened (the file
  /// opened is the file judged, whatever was put in place meanwhile); a judgement that throws
  /// ends the open with its Failure. Rules sit above (platform/file_rules.h); a refusal of the
  /// system throws its mapped message with a note. Gives nothing only for
  /// IfMissing::kGiveNothing at a path that names nothing.
  virtual std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                         EntryCheck& check) = 0;
  /// The system's words for what makes a file read-only and how to mend it.
  virtual ReadOnlyWords readOnlyWords() = 0;
  /// The identity of the file that path names, or nothing when it names none.
  virtual std::optional<FileIdentity> identify(std::string_view path) = 0;
  /// The identities of standard input, output and error, each that is a regular file.
  virtual std::vector<FileIdentity> standardFileIdentities() = 0;
  /// The path resolved as opening it would resolve it and made absolute, for a diagnostic;
  /// "." names the current folder. Asked only to tell the sysop something.
  virtual std::string absolutePath(std::string_view path) = 0;

  // --- accounts --------------------------------------------------------------------------
  /// The number of the user the run runs as (its effective user).
  virtual std::uint32_t runningUser() = 0;
  /// A user's name for a note, or "user N" when the account database has none.
  virtual std::string userName(std::uint32_t user) = 0;
  /// A group's name for a note, or its number.
  virtual std::string groupName(std::uint32_t group) = 0;
  /// Whether no account but owner can be in group: the group database lists no member and no
  /// other account has it as its primary group (a user-private group).
  virtual bool groupIsPrivateTo(std::uint32_t group, std::uint32_t owner) = 0;

  // --- standard streams ------------------------------------------------------------------
  /// The identity of standard output or error when it is a regular file.
  virtual std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) = 0;
  /// Points standard output or error at the null device from now on.
  virtual void silenceStandardStream(StandardStream stream) = 0;

  // --- memory ----------------------------------------------------------------------------
  /// A buffer of size bytes for data read in large blocks, all its memory in place at once.
  /// Throws std::bad_alloc when there is no room.
  virtual std::unique_ptr<Buffer> allocateBuffer(std::size_t size) = 0;

  // --- console ---------------------------------------------------------------------------
  /// Whether standard output is a terminal.
  virtual bool outputIsTerminal() = 0;
  /// The size of the window of the terminal that standard output is; nothing when it is none
  /// or the system does not say.
  virtual std::optional<TerminalSize> outputTerminalSize() = 0;
  /// Whether the keyboard counts as a terminal now: standard input is one and the run is in
  /// its foreground. Asked anew before every use, as a run can be moved to or from it.
  virtual bool keyboardIsTerminal() = 0;
  /// Writes bytes to standard output at once, as far as it takes them: progress output is best
  /// effort, and a closed or full standard output does not end the run.
  virtual void writeOutput(std::string_view bytes) = 0;
  /// Writes "corvwait: ", text and a line feed to standard error, after everything that
  /// standard output was handed.
  virtual void writeDiagnostic(std::string_view text) = 0;
  /// Marks the terminal as held by the run's screen (cursor hidden, typed keys unechoed) or
  /// handed back (colours reset, cursor shown), so that every end of the run, a signal
  /// included, puts the terminal back as the sysop had it.
  virtual void setScreenHeld(bool held) = 0;

  // --- signals ---------------------------------------------------------------------------
  /// Holds back (held) or lets through again the signals and console events that end or
  /// stop the run from outside, so that a rewrite of the bulletins cannot be cut short: one
  /// that comes while they are held takes its course once they are let through. Holds do not
  /// nest; EndingSignalsHeld is the way to use them.
  virtual void holdEndingSignals(bool held) = 0;

  // --- keyboard and clock ----------------------------------------------------------------
  /// Waits the given seconds, or less when a key arrives; the key stays queued.
  virtual void pauseForKey(int seconds) = 0;
  /// Waits the given seconds; keys are not looked at.
  virtual void pause(int seconds) = 0;
  /// The failure path's key wait: discards pending keys, reads one unechoed, discards again.
  virtual void awaitKey() = 0;
};

/// The ending signals held for as long as it lives.
class EndingSignalsHeld {
 public:
  explicit EndingSignalsHeld(Platform& platform) : platform_(platform) {
    platform_.holdEndingSignals(true);
  }
  ~EndingSignalsHeld() { platform_.holdEndingSignals(false); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  Platform& platform_;
};

}  // namespace corvwait
