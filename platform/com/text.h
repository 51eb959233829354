#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text between wide strings (UTF-16 in char16_t) and the "ANSI" code page, which is UTF-8
// unless the host sets another (any name iconv knows, such as "GBK"). Characters that the
// target cannot hold become '?'; malformed input is replaced the same way, never dropped
// silently or read past.
namespace com {

// False (and the code page unchanged) when iconv does not know `name`.
bool setAnsiCodePage(std::string_view name);
std::string ansiCodePage();

std::string wideToAnsi(std::u16string_view text);
std::u16string ansiToWide(std::string_view text);
// The same for a code page named by the caller.
std::string fromWide(std::u16string_view text, const std::string& codePage);
std::u16string toWide(std::string_view text, const std::string& codePage);

// Into a fixed buffer of `capacity` units, terminator included: the longest whole-character
// prefix that fits, always terminated (nothing is written for a capacity of 0). Returns the
// units written before the terminator.
size_t wideToAnsi(std::u16string_view text, char* out, size_t capacity);
size_t ansiToWide(std::string_view text, char16_t* out, size_t capacity);

}  // namespace com
