// The one way a run ends when something it does not test for goes wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvwait {

/// Messages of the failure report, word for word as the sysop sees them.
namespace message {
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kOutOfStringSpace = "Out of string space";
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kBadFileNameOrNumber = "Bad file name or number";
inline constexpr const char* kFileAlreadyOpen = "File already open";
inline constexpr const char* kTypeMismatch = "Type mismatch";
inline constexpr const char* kFeatureUnavailable = "Feature unavailable";
inline constexpr const char* kBadFileName = "Bad file name";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kPathFileAccessError = "Path/File access error";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kTooManyFiles = "Too many files";
inline constexpr const char* kBadRecordNumber = "Bad record number";
inline constexpr const char* kDiskFull = "Disk full";
inline constexpr const char* kDeviceUnavailable = "Device unavailable";
inline constexpr const char* kDeviceIoError = "Device I/O error";
inline constexpr const char* kUnprintableError = "Unprintable error";
}  // namespace message

/// The address of a step that can fail: a segment and an offset, shown as "SSSS:OOOO".
/// Each place that can fail has its own, so a report tells the sysop where the run stopped.
enum class Step : std::uint32_t {
  kStart = 0x0000'0000,
  kReadConfiguration = 0x1000'0020,
  kInterpretConfiguration = 0x1000'0030,
  kOpenIndex = 0x2000'0010,
  kOpenMessages = 0x2000'0020,
  kCountIndex = 0x2000'0030,
  kReadIndexRecord = 0x2000'0040,
  kReadMessageRecord = 0x2000'0050,
  kTally = 0x2000'0060,
  kOrderTally = 0x2000'0070,
  kOpenPlainBulletin = 0x3000'0010,
  kLockPlainBulletin = 0x3000'0020,
  kOpenColourBulletin = 0x3000'0030,
  kLockColourBulletin = 0x3000'0040,
  kLayBulletins = 0x3000'0050,
  kWritePlainBulletin = 0x3000'0060,
  kWriteColourBulletin = 0x3000'0070,
  kUnlockPlainBulletin = 0x3000'0080,
  kUnlockColourBulletin = 0x3000'0090,
  kClosePlainBulletin = 0x3000'00A0,
  kCloseColourBulletin = 0x3000'00B0,
  kScreen = 0x4000'0010,
};

/// Marks the step that runs while it lives; a Failure raised meanwhile carries its address.
/// Scopes nest: the innermost one names the step. A scope left by an exception keeps its step
/// current, so that whoever catches it still knows where the run stopped.
class StepScope {
 public:
  explicit StepScope(Step step);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  Step previous_;
  int exceptionsAtEntry_;
};

/// A failure that ends the run with the failure report. Thrown where it happens, reported once.
class Failure : public std::runtime_error {
 public:
  /// A failure of the step now running, with its report message.
  explicit Failure(const std::string& message);
  /// A failure at an explicit step.
  Failure(const std::string& message, Step step);
  /// A failure of the step now running, with a line for standard error that says what the
  /// report cannot: which file was refused, and why.
  Failure(const std::string& message, std::string note);

  /// The step that failed.
  Step step() const { return step_; }
  /// The step's address as the report shows it: four and four upper-case hexadecimal digits.
  std::string addressText() const;
  /// The line for standard error, without its "corvwait: " and line end; empty for none.
  const std::string& note() const { return note_; }

 private:
  Step step_;
  std::string note_;
};

/// The step now running (the innermost StepScope), kStart outside every scope.
Step currentStep();

/// Forgets the step of a failure already reported, at the start of a run.
void resetCurrentStep();

}  // namespace corvwait
