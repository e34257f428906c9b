/*
 * Converts text between UTF-8 and UTF-16 in two passes: the first Win32 call only measures the
 * result, the second fills a string of that size.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace lev2bmp {

std::wstring WideText(std::string_view text) {
  // Longer text than an int counts is no name or message of this program.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // With the length passed explicitly, no terminating NUL is counted: the three bytes of U+20AC
  // give 1.
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
  return result;
}

std::string Utf8Text(std::wstring_view text) {
  // The Win32 call fails on a length of 0, so empty text returns early.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
  return result;
}

}  // namespace lev2bmp
