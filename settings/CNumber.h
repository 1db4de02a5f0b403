#pragma once
// Number text by the C library's rules in the "C" locale, whatever the user's locale: a German
// locale must not turn "78.60" into 78, nor print 78,60.
#include <string>

// printf-style formatting with '.' as the decimal separator.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%W.Pf" of one value, the same text as CFormat gives, without going through printf: the tick
// formats some forty of these.
std::string CFormatFixed(double value, int width, int precision);
// atoi: leading blanks, optional sign, digits; the rest ignored; no digits gives 0. Saturates.
int CAtoi(const std::string& text);
// atof: leading blanks, the longest leading decimal number (fraction, exponent); else 0.0.
double CAtof(const std::string& text);
