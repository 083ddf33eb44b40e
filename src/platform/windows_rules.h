// What a Windows run decides about names, text and keys without asking the system, kept apart
// from the Win32 calls so that the Linux build tests it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvwait::windows_rules {

/// The byte that a character with no code page 437 form becomes: a control byte, which every
/// name check refuses, rather than "?", which would be a wildcard.
inline constexpr char kUnmappable = '\x1A';

/// The configuration's bytes as UTF-16, read as code page 437 (0-127 are ASCII either way).
std::u16string fromCodePage437(std::string_view bytes);

/// UTF-16 text (surrogate pairs included) as code page 437 bytes; kUnmappable for a
/// character that code page 437 lacks.
std::string toCodePage437(std::u16string_view text);

/// Whether the last component of path is a device name that Windows opens as a device in any
/// folder: NUL, CON, AUX, PRN, COM1-COM9, LPT1-LPT9, COM and LPT with superscript two (byte
/// 0xFD), any case, with or without an extension, blanks before it ignored; CONIN$ and CONOUT$.
bool namesReservedDevice(std::string_view path);

/// Whether path reaches into the system's device namespace ("\\.\" or "\\?\", either
/// separator), where a disk or a volume opens as one file.
bool namesDeviceNamespace(std::string_view path);

/// The drive letter that path starts with ("C:..."), upper-cased; nothing when it has none.
std::optional<char> driveLetter(std::string_view path);

/// Whether a virtual-key code is a modifier or lock key, which sends no character and so does
/// not end the pause.
bool isModifierKey(std::uint16_t virtualKey);

}  // namespace corvwait::windows_rules
