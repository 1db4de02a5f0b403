#include "settings/CNumber.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Switches this thread to the C locale for the lifetime of the object.
class CLocaleScope {
public:
    CLocaleScope() : old_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(old_); }

private:
    locale_t old_;
};

}  // namespace

std::string CFormat(const char* format, ...) {
    CLocaleScope scope;
    char small[256];
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return std::string();
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(ap2);
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap2);
    va_end(ap2);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string CFormatFixed(double value, int width, int precision) {
    std::string s;
    AppendFixed(s, value, width, precision);
    return s;
}

namespace {

// "%.*f" of a value whose scaled magnitude |value| x 10^precision stays below 2^52, by integer
// arithmetic; false for anything else. The text is printf's to the byte: the rounding is decided
// on the exact value (the product's rounding error is recovered with an fma), an exact tie goes
// to the even digit, and a negative value keeps its sign even when it rounds to zero ("-0.00").
bool FixedByIntegers(double value, int precision, char* buf, std::size_t& len) {
    static constexpr double kPow10[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
    static constexpr std::uint64_t kIntPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (precision < 0 || precision > 6 || !std::isfinite(value)) return false;
    const double a = std::fabs(value);
    const double scaled = a * kPow10[precision];
    // Below 2^52 an ulp of scaled is at most a half, so err (at most half an ulp) can never
    // make a tie of a whole number.
    if (!(scaled < 4503599627370496.0)) return false;
    // a x 10^p = scaled + err exactly.
    const double err = std::fma(a, kPow10[precision], -scaled);
    const double whole = std::floor(scaled);
    const double frac = scaled - whole;  // exact
    std::uint64_t n = static_cast<std::uint64_t>(whole);
    // frac differs from one half by at least an ulp of scaled, more than |err|, unless it is
    // one half: then err decides, and an exact tie goes to the even neighbour.
    if (frac > 0.5 || (frac == 0.5 && (err > 0 || (err == 0 && (n & 1))))) ++n;
    char digits[32];
    int d = 0;
    std::uint64_t intPart = n / kIntPow10[precision], fracPart = n % kIntPow10[precision];
    do {
        digits[d++] = static_cast<char>('0' + intPart % 10);
        intPart /= 10;
    } while (intPart);
    std::size_t k = 0;
    if (std::signbit(value)) buf[k++] = '-';
    while (d) buf[k++] = digits[--d];
    if (precision > 0) {
        buf[k++] = '.';
        for (int i = precision - 1; i >= 0; --i) {
            buf[k + static_cast<std::size_t>(i)] = static_cast<char>('0' + fracPart % 10);
            fracPart /= 10;
        }
        k += static_cast<std::size_t>(precision);
    }
    len = k;
    return true;
}

}  // namespace

void AppendFixed(std::string& out, double value, int width, int precision) {
    char buf[512];
    std::size_t len = 0;
    if (FixedByIntegers(value, precision, buf, len)) {
        if (static_cast<int>(len) < width) out.append(static_cast<std::size_t>(width) - len, ' ');
        out.append(buf, len);
        return;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        out += CFormat("%*.*f", width, precision, value);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
    if (static_cast<int>(n) < width) out.append(static_cast<std::size_t>(width) - n, ' ');
    out.append(buf, n);
}

std::string CFormatInt(long long value, int width) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const auto n = static_cast<std::size_t>(r.ptr - buf);
    std::string out;
    if (static_cast<int>(n) < width) out.assign(static_cast<std::size_t>(width) - n, ' ');
    out.append(buf, n);
    return out;
}

int CAtoi(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `p` after blanks: its extent [from, to); to == from when
// there is none.
void ScanDecimal(const char* p, const char*& from, const char*& to) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    from = to = p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (IsDigit(*q)) ++q, digits = true;
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) ++q, digits = true;
    }
    if (!digits) return;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            q = e;
        }
    }
    to = q;
}

// Converts [from, to), which ScanDecimal found; false on overflow.
bool Convert(const char* from, const char* to, double& value) {
    if (from == to) {
        value = 0.0;
        return true;
    }
    // The common case without a string or the locale: correctly rounded, as strtod is.
    double v = 0.0;
    const auto r = std::from_chars(*from == '+' ? from + 1 : from, to, v);
    if (r.ec == std::errc() && r.ptr == to) {
        value = v;
        return true;
    }
    // Out of range: strtod tells an overflow from an underflow, which keeps its value.
    const std::string number(from, to);
    errno = 0;
    value = strtod_l(number.c_str(), nullptr, CLocale());
    // ERANGE also marks an underflow, which keeps its tiny or zero value.
    return !(errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL));
}

}  // namespace

double CAtof(const std::string& text) {
    double v = 0.0;
    CAtofFinite(text, v);
    return v;
}

bool CAtofFinite(const std::string& text, double& value) {
    const char *from, *to;
    ScanDecimal(text.c_str(), from, to);
    return Convert(from, to, value);
}

bool CParseDecimal(const std::string& text, double& value) {
    const char *from, *to;
    ScanDecimal(text.c_str(), from, to);
    if (from == to) return false;
    const char* rest = to;
    while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
    if (*rest != '\0' || rest != text.c_str() + text.size()) return false;
    double v = 0.0;
    if (!Convert(from, to, v)) return false;
    value = v;
    return true;
}

std::string FormatExactReal(double value, int width) {
    std::string text = CFormatFixed(value, width, 2);
    if (!std::isfinite(value) || CAtof(text) == value) return text;
    for (int digits = 15; digits <= 17; ++digits) {
        text = CFormat("%.*g", digits, value);
        if (CAtof(text) == value) break;
    }
    return text;
}
