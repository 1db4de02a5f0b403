#pragma once
// Number text by the C library's rules in the "C" locale, whatever the user's locale: a German
// locale must not turn "78.60" into 78, nor print 78,60.
#include <string>

// printf-style formatting with '.' as the decimal separator.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%W.Pf" of one value, the same text as CFormat gives, without going through printf: the tick
// formats some forty of these.
std::string CFormatFixed(double value, int width, int precision);
// The same text appended to `out`, with no string of its own.
void AppendFixed(std::string& out, double value, int width, int precision);
// "%Wd" of one value, the same text as CFormat gives, without going through printf.
std::string CFormatInt(long long value, int width = 0);
// atoi: leading blanks, optional sign, digits; the rest ignored; no digits gives 0. Saturates.
int CAtoi(const std::string& text);
// atof by the decimal rule: leading blanks, optional sign, digits with an optional fraction, an
// optional exponent; the rest ignored; no digits gives 0.0. Decimal only: "inf", "nan",
// "infinity" read as 0 and "0x70" as 0 (its leading "0"). A value too large for a double gives
// +-HUGE_VAL (CAtofFinite says so).
double CAtof(const std::string& text);
// The same rule; false when the number overflows a double (value is then +-HUGE_VAL).
bool CAtofFinite(const std::string& text, double& value);
// True when the whole text, blanks before and after aside, is one number of that rule and finite
// (so "12.5" and " -1e3 " are, while "", "12.5x", "inf", "0x70" and "1e999" are not).
bool CParseDecimal(const std::string& text, double& value);
// "%W.2f" when that text reads back by CAtof as `value`; otherwise the shortest "%.Ng" (N 15 to
// 17) that does. NaN and infinities get "%W.2f".
std::string FormatExactReal(double value, int width);
