// The program's text is UTF-8; the wide Win32 calls take and give UTF-16.
// These conversions are the only place where the two meet.
#pragma once

#include <string>
#include <string_view>

namespace lev2bmp {

/// The UTF-16 form of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::wstring WideText(std::string_view text);

/// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf8Text(std::wstring_view text);

}  // namespace lev2bmp
