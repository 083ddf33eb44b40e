// The one way a run ends when something it does not test for goes wrong.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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
// Only Windows tells these apart from other faults of a disk or a device.
inline constexpr const char* kDiskNotReady = "Disk not ready";
inline constexpr const char* kDiskMediaError = "Disk-media error";
inline constexpr const char* kDeviceFault = "Device fault";
}  // namespace message

/// What joins a failure's message and its address in the report's line: "Overflow in module
/// CORVWAIT at address 1000:0030".
inline constexpr std::string_view kAtAddress = " in module CORVWAIT at address ";

/// The address of a step that can fail: a segment and an offset, shown as "SSSS:OOOO".
/// Each place that can fail has its own, so a report tells the sysop where the run stopped.
enum class Step : std::uint32_t {
  kStart = 0x0000'0000,                     ///< Outside every step: no report carries it.
  kStartUp = 0x0000'0010,                   ///< Room for the runtime to throw, before all else.
  kConfigurationPath = 0x1000'0000,         ///< The command line, and the configuration path in it.
  kFindConfiguration = 0x1000'0010,         ///< Looking for the configuration file.
  kReadConfiguration = 0x1000'0020,         ///< Reading the configuration file.
  kInterpretConfiguration = 0x1000'0030,    ///< Interpreting its lines.
  kLayoutSettings = 0x1000'0040,            ///< Taking the layout's and the scan's settings.
  kTrustConfiguration = 0x1000'0050,        ///< Whether another account could change the file.
  kOpenIndex = 0x2000'0010,                 ///< Opening (or creating) CORV.INX.
  kOpenMessages = 0x2000'0020,              ///< Opening (or creating) CORV.DAT.
  kCountIndex = 0x2000'0030,                ///< Taking the length of CORV.INX.
  kReadIndexRecord = 0x2000'0040,           ///< Reading index records.
  kReadMessageRecord = 0x2000'0050,         ///< Reading message records.
  kTally = 0x2000'0060,                     ///< Counting the messages, the countdown included.
  kOrderTally = 0x2000'0070,                ///< Ordering the names.
  kIdentifyMessageBase = 0x2000'0080,       ///< Taking the identities of the two open files.
  kOpenPlainBulletin = 0x3000'0010,         ///< Opening (or creating) the plain bulletin.
  kLockPlainBulletin = 0x3000'0020,         ///< Locking it.
  kOpenColourBulletin = 0x3000'0030,        ///< Opening (or creating) the colour bulletin.
  kLockColourBulletin = 0x3000'0040,        ///< Locking it.
  kLayBulletins = 0x3000'0050,              ///< Laying out the lines, the entry counter included.
  kWritePlainBulletin = 0x3000'0060,        ///< Writing the plain bulletin.
  kWriteColourBulletin = 0x3000'0070,       ///< Writing the colour bulletin.
  kUnlockPlainBulletin = 0x3000'0080,       ///< Unlocking the plain bulletin.
  kUnlockColourBulletin = 0x3000'0090,      ///< Unlocking the colour bulletin.
  kClosePlainBulletin = 0x3000'00A0,        ///< Closing the plain bulletin.
  kCloseColourBulletin = 0x3000'00B0,       ///< Closing the colour bulletin.
  kOpenBulletins = 0x3000'00C0,             ///< Opening the bulletins, between the steps of each.
  kScreen = 0x4000'0010,                    ///< The first clearing of the screen.
  kShowConfigurationMissing = 0x4000'0020,  ///< The box of a missing configuration file.
  kShowNoBulletins = 0x4000'0030,           ///< The box of a configuration naming no bulletin.
  kShowScanBanner = 0x4000'0040,            ///< The banner and the reading label.
  kShowNoMessages = 0x4000'0050,            ///< The no-messages box and its pause.
  kShowSorting = 0x4000'0060,               ///< The sorting line.
  kShowWriteStart = 0x4000'0070,            ///< The label shown before the bulletins are written.
  kShowSummary = 0x4000'0080,               ///< The line of --summary for a run that ended well.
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

/// What action returns, with step named as the step running meanwhile.
template <typename Action>
auto inStep(Step step, Action&& action) {
  StepScope scope(step);
  return std::forward<Action>(action)();
}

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

/// A step's address as the report shows it, "SSSS:OOOO" in upper-case hexadecimal digits;
/// made without allocating, so that a run out of memory can still report.
std::array<char, 9> stepAddress(Step step);

/// The step now running (the innermost StepScope), kStart outside every scope.
Step currentStep();

/// Forgets the step of a failure already reported, at the start of a run.
void resetCurrentStep();

}  // namespace corvwait
