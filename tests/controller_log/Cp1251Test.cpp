/*
 * Checks the conversion between UTF-8 and Windows-1251 in both directions, with the C library's
 * iconv as the reference. One test walks the high bytes and compares table, decoder and encoder;
 * another sends the Basic Multilingual Plane through the encoder one character at a time.
 * Malformed input is held to a hand-written list instead, which fixes how many question marks each
 * kind gives.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "controller/Cp1251.h"

namespace {

// The C library's converter, for reference only; false when it refuses the input.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Callers pass one character at a time, so 16 bytes are ample; longer output would make iconv
    // return -1 and count as a refusal.
    char buf[16];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
    out.assign(buf, static_cast<size_t>(dst - buf));
    return true;
}

// Surrogates are encoded like other values, so callers must skip them. U+20AC takes the three-byte
// branch: 0xE0|2, 0x80|2, 0x80|0x2C, which is E2 82 AC.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(Cp1251, TableMatchesIconvByteByByte) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        std::string ref;
        // A byte that iconv refuses, such as 0x98, must hold 0 in the table and decode to a
        // question mark.
        if (!Iconv("UTF-8", "CP1251", byte, ref)) {
            EXPECT_EQ(kCp1251High[b - 0x80], 0);
            EXPECT_EQ(Cp1251ToUtf8(byte), "?");
            continue;
        }
        EXPECT_EQ(Utf8(kCp1251High[b - 0x80]), ref);
        EXPECT_EQ(Cp1251ToUtf8(byte), ref);
        EXPECT_EQ(Utf8ToCp1251(ref), byte);
    }
}

TEST(Cp1251, EveryBmpCharacterEncodesAsIconvOrQuestionMark) {
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string in = Utf8(cp);
        std::string ref;
        const std::string mine = Utf8ToCp1251(in);
        if (Iconv("CP1251", "UTF-8", in, ref))
            ASSERT_EQ(mine, ref) << std::hex << static_cast<unsigned>(cp);
        else
            ASSERT_EQ(mine, "?") << std::hex << static_cast<unsigned>(cp);
    }
}

// A lead byte that can start a sequence shares one mark with its continuation bytes, so E0 80 AF
// gives one. C0 can start none, so C0 and AF give one each.
TEST(Cp1251, UnencodableAndMalformedBecomeQuestionMarks) {
    struct Case {
        const char* name;
        std::string in, out;
    } const cases[] = {
        {"cyrillic", "БрКлап", "\xC1\xF0\xCA\xEB\xE0\xEF"},
        {"yo and euro", "Ёё€", "\xA8\xB8\x88"},
        {"check mark", "a✓b", "a?b"},
        {"emoji", "a😀b", "a?b"},
        {"cjk", "温度", "??"},
        {"stray continuation", "a\x80z", "a?z"},
        {"invalid lead", "a\xFFz", "a?z"},
        {"truncated at end", "a\xD0", "a?"},
        {"truncated before ascii", "\xE2\x82z", "?z"},
        {"overlong slash", "\xC0\xAFz", "??z"},
        {"overlong 3-byte", "\xE0\x80\xAFz", "?z"},
        {"surrogate", "\xED\xA0\x80z", "?z"},
        {"beyond unicode", "\xF4\x90\x80\x80z", "?z"},
        {"ascii untouched", "Time\tTBak\r\n", "Time\tTBak\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1251(c.in), c.out) << c.name;
}

}  // namespace
