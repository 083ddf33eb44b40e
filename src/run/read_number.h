// Reading a number out of a configuration line.
#pragma once

#include <string_view>

namespace corvwait {

/// The number at the start of text, whatever follows it; 0 when there is none.
/// Decimal form with blanks skipped anywhere, exponents "E"/"D", 19 significant digits, correct
/// rounding to the nearest double; "&H"/"&O"/"&" radix forms; type marks "#", "!", "%", "&", "@".
/// Radix digits beyond 32 bits keep only the low 32 bits; a radix number accepts "@" as it is.
/// Fails with "Overflow" beyond the largest double and "Type mismatch" for an unmet type mark.
double readNumber(std::string_view text);

}  // namespace corvwait
