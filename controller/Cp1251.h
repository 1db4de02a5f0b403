#pragma once
// Windows-1251, the code page of the data log, without any platform converter.
#include <string>

// Unicode code point of each byte 0x80..0xFF; 0 where the code page leaves the byte undefined
// (0x98).
extern const char16_t kCp1251High[128];

// UTF-8 to Windows-1251. A character outside the code page, and every byte of a malformed
// sequence, becomes "?"; the result never holds a broken byte.
std::string Utf8ToCp1251(const std::string& utf8);
// Windows-1251 to UTF-8; the undefined byte 0x98 becomes "?".
std::string Cp1251ToUtf8(const std::string& cp1251);
