#include "profile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fakefiles.h"
#include "profilestore.h"
#include "testcasename.h"
#include "testfolder.h"

namespace {

using namespace std::string_literals;

/// `text` as the bytes of a UTF-16 file with its byte-order mark, little- or big-endian.
std::string utf16(bool little, std::u16string_view text) {
    // Neither mark holds a NUL byte, so building the string from a C literal keeps both of its
    // bytes.
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // The view already holds a character beyond 0xFFFF as two surrogate units, so they are written
    // one by one: U+1F600 arrives as D83D and DE00.
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        // The order of the two bytes is all that differs between the forms: "[" (005B) becomes 5B
        // 00 in little-endian and 00 5B in big-endian.
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

// ---- Reading one value --------------------------------------------------------

struct ReadCase {
    // The test's name is made from this text, and GoogleTest refuses two equal names in one suite,
    // so it must be unique within its table.
    const char* about;
    // A std::string, not a C string, so that a row can hold NUL bytes; such rows need the `s`
    // suffix, without which the text would end at the first NUL.
    std::string text;
    const char* key;
    // An empty optional and an empty text are different results: "step=" reads as "", while a
    // missing key or a name without "=" gives nothing.
    std::optional<std::string> value;  ///< of `key` in section "latmesh"
};

// GoogleTest prints a row through this operator when a test fails; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.about; }

class ProfileRead : public testing::TestWithParam<ReadCase> {};

// The key a row expects is the first match in the first matching section, even if it has no value:
// for "step" followed by "step=5" the reader stops at the bare name and gives nothing, not "5".
TEST_P(ProfileRead, FindsTheValue) {
    const ReadCase& c = GetParam();
    // The comparison is between optionals, so a row that expects nothing fails if the reader gives
    // an empty text instead.
    EXPECT_EQ(profile::findValue(c.text, "latmesh", c.key), c.value) << c.text;
}

// Stands for "no value" in the rows, as opposed to the empty text "".
const std::optional<std::string> none;

// The NUL rows pin the order of the steps: blanks are trimmed first, then the value is cut at the
// NUL, then quotes are taken off. So " 7 \0x" gives "7 " with its blank, "\"7\"\0x" gives 7, and
// "\"7\0\"" keeps its quote because the closing one is cut away. The literal with "40\0" is split
// before the 1, since "\01" would be read as one octal escape. UTF-16 without its mark finds
// nothing, as the section name ends at the NUL right after the bracket.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRead,
    testing::Values(
        ReadCase{"plain key", "[latmesh]\nstep=1\n", "step", "1"},
        ReadCase{"blanks around the section name", "  [ latmesh ]  \nstep=1\n", "step", "1"},
        ReadCase{"names without regard to case", "[LatMesh]\nSTEP=1\n", "step", "1"},
        ReadCase{"blanks around the key and the value", "[latmesh]\n  step  =  1  \n", "step", "1"},
        ReadCase{"TABs around the key and the value", "[latmesh]\n\tstep\t=\t7\t\n", "step", "7"},
        ReadCase{"blanks inside a key name", "[latmesh]\nmy key = 2\n", "my key", "2"},
        ReadCase{"double quotes removed, blanks inside kept", "[latmesh]\nstep = \" a b \" \n", "step", " a b "},
        ReadCase{"single quotes removed", "[latmesh]\nstep='x'\n", "step", "x"},
        ReadCase{"unmatched quote kept", "[latmesh]\nstep=\"x\n", "step", "\"x"},
        ReadCase{"different quotes kept", "[latmesh]\nstep='x\"\n", "step", "'x\""},
        ReadCase{"a quote alone kept", "[latmesh]\nstep=\"\n", "step", "\""},
        ReadCase{"empty quotes give the empty text", "[latmesh]\nstep=\"\"\n", "step", ""},
        ReadCase{"empty value", "[latmesh]\nstep=\n", "step", ""},
        ReadCase{"only the first = splits", "[latmesh]\nstep=a=b\n", "step", "a=b"},
        ReadCase{"; after the value is text", "[latmesh]\nstep=1 ; note\n", "step", "1 ; note"},
        ReadCase{"; at the line start is a comment", "[latmesh]\n;step=1\n", "step", none},
        ReadCase{"; after blanks is a comment", "[latmesh]\n  ; step=1\n", "step", none},
        ReadCase{"the first of two keys wins", "[latmesh]\nstep=1\nSTEP=2\n", "step", "1"},
        ReadCase{"only the first of two sections is read", "[latmesh]\na=1\n[LATMESH]\nstep=2\n", "step", none},
        ReadCase{"the first of two sections wins", "[latmesh]\nstep=1\n[latmesh]\nstep=2\n", "step", "1"},
        ReadCase{"a key of another section", "[other]\nstep=3\n[latmesh]\nx=1\n", "step", none},
        ReadCase{"the section after another", "[other]\nstep=3\n[latmesh]\nstep=4\n", "step", "4"},
        ReadCase{"a key after the section ended", "[latmesh]\n[other]\nstep=3\n", "step", none},
        ReadCase{"a name alone is the key, without a value", "[latmesh]\nstep\nstep=5\n", "step", none},
        ReadCase{"a name alone with blanks is the key", "[latmesh]\n  STEP \t\nstep=5\n", "step", none},
        ReadCase{"a name alone hides no other key", "[latmesh]\ncellx\nstep=5\n", "step", "5"},
        ReadCase{"an unclosed bracket is a key of the section", "[latmesh]\n[other\nstep=5\n", "step", "5"},
        ReadCase{"lines before any section belong to none", "step=1\n[latmesh]\n", "step", none},
        ReadCase{"CR LF line ends", "[latmesh]\r\nstep=1\r\nlayerid=2\r\n", "step", "1"},
        ReadCase{"CR line ends", "[latmesh]\rstep=1\rlayerid=2\r", "layerid", "2"},
        ReadCase{"CR line ends and no line end at the last line", "; c\r[latmesh]\rstep=7", "step", "7"},
        ReadCase{"LF CR is two line ends", "[latmesh]\n\rstep=3\n\r", "step", "3"},
        ReadCase{"Ctrl-Z is a blank", "[latmesh]\x1a\nstep=4\x1a\r\n\x1a", "step", "4"},
        ReadCase{"a UTF-8 byte-order mark before the section", "\xEF\xBB\xBF[latmesh]\r\nstep=59\r\n", "step", "59"},
        ReadCase{"a UTF-8 byte-order mark before a key", "\xEF\xBB\xBFstep=1\n[latmesh]\nx=1\n", "step", none},
        ReadCase{"a UTF-8 value after the mark, as bytes", "\xEF\xBB\xBF[latmesh]\nstep=\xC3\xA4\n", "step",
                 "\xC3\xA4"},
        ReadCase{"UTF-16 LE with its mark", utf16(true, u"[latmesh]\r\nstep=59\r\n"), "step", "59"},
        ReadCase{"UTF-16 BE with its mark", utf16(false, u"[latmesh]\r\nstep=59\r\n"), "step", "59"},
        ReadCase{"UTF-16 values come as UTF-8", utf16(true, u"[latmesh]\nstep=\u00e4\u20ac\U0001F600\n"), "step",
                 "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        ReadCase{"UTF-16 without its mark is bytes", utf16(true, u"[latmesh]\r\nstep=59\r\n").substr(2), "step", none},
        ReadCase{"an empty UTF-16 file", "\xFF\xFE", "step", none},
        ReadCase{"last line without a line end", "[latmesh]\nstep=1", "step", "1"},
        ReadCase{"CR LF and no line end at the last line", "[latmesh]\r\nstep=\"1\"", "step", "1"},
        ReadCase{"text after the closing bracket", "[latmesh] ; settings\nstep=1\n", "step", "1"},
        ReadCase{"the name runs to the last bracket", "[latmesh]x]\nstep=1\n", "step", none},
        ReadCase{"no closing bracket is no section", "[latmesh\nstep=1\n", "step", none},
        ReadCase{"empty text", "", "step", none},
        ReadCase{"blank lines and comments between", "\n; a\n[latmesh]\n\n; b\n\nstep=9\n", "step", "9"},
        // A NUL ends the name or value it stands in, as the Windows functions read it.
        ReadCase{"a NUL ends a key name", "[latmesh]\nstep\0junk=1\n"s, "step", "1"},
        ReadCase{"a NUL after a blank of a key name", "[latmesh]\nstep \0junk=1\n"s, "step", none},
        ReadCase{"a NUL at the start of a key name", "[latmesh]\n\0step=1\n"s, "step", none},
        ReadCase{"a NUL ends a section name", "[latmesh\0junk]\nstep=1\n"s, "step", "1"},
        ReadCase{"a NUL inside a section name", "[lat\0mesh]\nstep=1\n"s, "step", none},
        ReadCase{"a NUL ends a value", "[latmesh]\nstep=\0junk\n"s, "step", ""},
        ReadCase{"a NUL inside a value",
                 "[latmesh]\nstep=40\0"
                 "1\n"s,
                 "step", "40"},
        ReadCase{"a blank before a NUL stays", "[latmesh]\nstep= 7 \0x\n"s, "step", "7 "},
        ReadCase{"quotes closed before a NUL", "[latmesh]\nstep=\"7\"\0x\n"s, "step", "7"},
        ReadCase{"a NUL before the closing quote", "[latmesh]\nstep=\"7\0\"\n"s, "step", "\"7"},
        ReadCase{"a NUL line hides no key", "[latmesh]\n\0\nstep=3\n"s, "step", "3"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return testCaseName(info.param.about); });

// ---- Reading an integer ---------------------------------------------------------

struct IntegerCase {
    const char* text;
    // Checked for failed reads too: 0 when there are no digits, and the end of the range that was
    // passed, INT32_MAX or INT32_MIN, when the number is out of range.
    int32_t value;
    NumberRead read;
};

// GoogleTest finds this function by the type of its argument. The quotes make blanks at the start
// of a text visible in a failure message.
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

/// The text read, with its signs and blanks spelled out: "  -5" gives Text__Minus5.
std::string integerCaseName(const std::string& text) {
    // Parameterized test names must be non-empty and made of letters, digits and underscores; the
    // fixed start covers the first demand even for an empty text.
    std::string name = "Text";
    for (const char c : text) {
        // The signs get words because an underscore for both would give "+5" and "-5" the same
        // name. Characters that do become underscores can still collide, so two rows must not
        // differ only in, say, a space against a TAB. The cast below is needed because isalnum is
        // undefined for negative char values.
        if (c == '-') name += "Minus";
        else if (c == '+') name += "Plus";
        else if (c == ';') name += "Semicolon";
        else if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
        else name += '_';
    }
    return name;
}

class ProfileInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, ReadsTheNumber) {
    const IntegerCase& c = GetParam();
    // A start value that no row expects, so a read that returns without setting `value` is
    // noticed.
    int32_t value = 12345;
    // Both checks are EXPECT, so a wrong status does not hide what was stored in `value`.
    EXPECT_EQ(profile::readInteger(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
}

// Rows with "0x" take the hexadecimal loop and the others go on to readWholeNumber. "0x1fg" gives
// 1 * 16 + 15 = 31 and stops at the g; "0X10" gives 0, because only a small x marks hexadecimal.
// The limit depends on the sign: a magnitude of 2147483648 is accepted in "-0x80000000" but is one
// too many in "0x80000000". In "0x10000000000000000" the ninth digit already passes the limit, so
// the 64-bit sum stops long before it could overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileInteger,
    testing::Values(
        IntegerCase{"5", 5, NumberRead::ok}, IntegerCase{"  -5", -5, NumberRead::ok},
        IntegerCase{"+7", 7, NumberRead::ok}, IntegerCase{"12abc", 12, NumberRead::ok},
        IntegerCase{"1 ; note", 1, NumberRead::ok}, IntegerCase{"abc", 0, NumberRead::noDigits},
        IntegerCase{"-", 0, NumberRead::noDigits}, IntegerCase{"0x1F", 31, NumberRead::ok},
        IntegerCase{"0x1fg", 31, NumberRead::ok}, IntegerCase{" -0x10", -16, NumberRead::ok},
        IntegerCase{"+0x10", 16, NumberRead::ok}, IntegerCase{"0x", 0, NumberRead::ok},
        IntegerCase{"0X10", 0, NumberRead::ok}, IntegerCase{"0x0000000000000001", 1, NumberRead::ok},
        IntegerCase{"0000000000000000012", 12, NumberRead::ok}, IntegerCase{"2147483647", INT32_MAX, NumberRead::ok},
        IntegerCase{"-2147483648", INT32_MIN, NumberRead::ok},
        IntegerCase{"2147483648", INT32_MAX, NumberRead::outOfRange},
        IntegerCase{"-2147483649", INT32_MIN, NumberRead::outOfRange},
        IntegerCase{"99999999999999999999", INT32_MAX, NumberRead::outOfRange},
        IntegerCase{"0x7fffffff", INT32_MAX, NumberRead::ok}, IntegerCase{"-0x80000000", INT32_MIN, NumberRead::ok},
        IntegerCase{"0x80000000", INT32_MAX, NumberRead::outOfRange},
        IntegerCase{"0xFFFFFFFF", INT32_MAX, NumberRead::outOfRange},
        IntegerCase{"-0x80000001", INT32_MIN, NumberRead::outOfRange},
        IntegerCase{"0x10000000000000000", INT32_MAX, NumberRead::outOfRange}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return integerCaseName(info.param.text); });

// ---- Writing one value -----------------------------------------------------------

struct WriteCase {
    const char* about;
    // The bytes of the whole file; an empty string stands for a file that has no contents yet.
    std::string before;
    std::string after;  ///< once "bglcpath" of "latmesh" is set to "/new/bglc"
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.about; }

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

// Comparing the whole file shows that nothing else moved, and reading the value back shows that
// the line landed where the reader looks, not in a later section of the same name.
TEST_P(ProfileWrite, ChangesOnlyThatValue) {
    const WriteCase& c = GetParam();
    const std::optional<std::string> after = profile::withValue(c.before, "latmesh", "bglcpath", "/new/bglc");
    // ASSERT, because the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(profile::findValue(*after, "latmesh", "bglcpath"), "/new/bglc");
}

// In the row with `  BglcPath = "/old" ; x`, everything after the "=" is replaced, the blank and
// "; x" included, because a semicolon there is part of the value. A new key goes after the
// section's last line that is not blank, hence before the empty line that separates it from
// "[other]". In the surrogate row the last line has no end, so an LF is put in before the new key,
// while the odd byte stays last in the file; substr(2) drops the second mark that the helper adds.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileWrite,
    testing::Values(
        WriteCase{"a new file gets CR LF", "", "[latmesh]\r\nbglcpath=/new/bglc\r\n"},
        WriteCase{"the value replaced", "[latmesh]\nbglcpath=/old\n", "[latmesh]\nbglcpath=/new/bglc\n"},
        WriteCase{"an empty value replaced", "[latmesh]\nbglcpath=\nstep=1\n",
                  "[latmesh]\nbglcpath=/new/bglc\nstep=1\n"},
        WriteCase{"the key's spelling and indent kept", "[latmesh]\r\n  BglcPath = \"/old\" ; x\r\nstep=1\r\n",
                  "[latmesh]\r\n  BglcPath =/new/bglc\r\nstep=1\r\n"},
        WriteCase{"the value of a last line without a line end", "[latmesh]\nbglcpath=/old",
                  "[latmesh]\nbglcpath=/new/bglc"},
        WriteCase{"the first of two keys", "[latmesh]\nbglcpath=/a\nbglcpath=/b\n",
                  "[latmesh]\nbglcpath=/new/bglc\nbglcpath=/b\n"},
        WriteCase{"added after the section's last line", "[latmesh]\nstep=1\n\n[other]\nx=1\n",
                  "[latmesh]\nstep=1\nbglcpath=/new/bglc\n\n[other]\nx=1\n"},
        WriteCase{"added to a section without keys", "[ LATMESH ]\n", "[ LATMESH ]\nbglcpath=/new/bglc\n"},
        WriteCase{"added after a last line without a line end", "[latmesh]\nstep=1",
                  "[latmesh]\nstep=1\nbglcpath=/new/bglc\n"},
        WriteCase{"CR LF kept when added", "[latmesh]\r\nstep=1", "[latmesh]\r\nstep=1\r\nbglcpath=/new/bglc\r\n"},
        WriteCase{"the first line's end decides", "[latmesh]\nstep=1\r\n", "[latmesh]\nstep=1\r\nbglcpath=/new/bglc\n"},
        WriteCase{"a commented key is no key", "[latmesh]\n;bglcpath=/old\n",
                  "[latmesh]\n;bglcpath=/old\nbglcpath=/new/bglc\n"},
        WriteCase{"into the first of two sections", "[latmesh]\na=1\n[latmesh]\nbglcpath=/x\n",
                  "[latmesh]\na=1\nbglcpath=/new/bglc\n[latmesh]\nbglcpath=/x\n"},
        WriteCase{"the key of another section untouched", "[other]\nbglcpath=/o\n[latmesh]\nstep=1\n",
                  "[other]\nbglcpath=/o\n[latmesh]\nstep=1\nbglcpath=/new/bglc\n"},
        WriteCase{"the section added at the end", "[other]\nx=1\n", "[other]\nx=1\n[latmesh]\nbglcpath=/new/bglc\n"},
        WriteCase{"a key before any section is not the key", "bglcpath=/top\n",
                  "bglcpath=/top\n[latmesh]\nbglcpath=/new/bglc\n"},
        WriteCase{"the section added after a last line without a line end", "; c",
                  "; c\r\n[latmesh]\r\nbglcpath=/new/bglc\r\n"},
        WriteCase{"CR line ends kept when added", "[latmesh]\rstep=1", "[latmesh]\rstep=1\rbglcpath=/new/bglc\r"},
        WriteCase{"into the section of a CR file", "[latmesh]\rbglcpath=/old\rstep=1\r",
                  "[latmesh]\rbglcpath=/new/bglc\rstep=1\r"},
        WriteCase{"a name alone gets its value", "[latmesh]\r\n  bglcpath  \r\nbglcpath=/x\r\n",
                  "[latmesh]\r\n  bglcpath=/new/bglc\r\nbglcpath=/x\r\n"},
        WriteCase{"into the section after a UTF-8 mark", "\xEF\xBB\xBF[latmesh]\r\nstep=1\r\n",
                  "\xEF\xBB\xBF[latmesh]\r\nstep=1\r\nbglcpath=/new/bglc\r\n"},
        WriteCase{"a new file of a UTF-8 mark alone", "\xEF\xBB\xBF",
                  "\xEF\xBB\xBF[latmesh]\r\nbglcpath=/new/bglc\r\n"},
        WriteCase{"UTF-16 LE stays UTF-16 LE", utf16(true, u"[latmesh]\r\nstep=1\r\n"),
                  utf16(true, u"[latmesh]\r\nstep=1\r\nbglcpath=/new/bglc\r\n")},
        WriteCase{"UTF-16 BE stays UTF-16 BE", utf16(false, u"[latmesh]\nbglcpath=/old\n"),
                  utf16(false, u"[latmesh]\nbglcpath=/new/bglc\n")},
        // The last line is a lone surrogate (D800) as a key; the file ends with an odd byte.
        WriteCase{"every unit of UTF-16 kept, a lone surrogate and an odd last byte too",
                  utf16(true, u"[latmesh]\n\U0001F600=\u00e4\n") + std::string("\x00\xD8x", 3),
                  utf16(true, u"[latmesh]\n\U0001F600=\u00e4\n") + std::string("\x00\xD8", 2) +
                      utf16(true, u"\nbglcpath=/new/bglc\n").substr(2) + "x"},
        WriteCase{"comments and blank lines kept",
                  "; head\r\n\r\n[ LATMESH ]\r\n; note\r\nstep = 1 ; x\r\n\r\n[other]\r\n",
                  "; head\r\n\r\n[ LATMESH ]\r\n; note\r\nstep = 1 ; x\r\nbglcpath=/new/bglc\r\n\r\n[other]\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return testCaseName(info.param.about); });

// A UTF-16 file takes a value in UTF-8, as UTF-16; bytes that are no UTF-8
// text could not be read back as they were given, so the file is not changed.
TEST(ProfileWriteUtf16, TakesUtf8AndRefusesOtherBytes) {
    // Section and key are plain ASCII in these calls, so a refusal can come from the value alone.
    const std::string before = utf16(true, u"[latmesh]\r\n");
    // The two bytes C3 A4 are one character, U+00E4, and so become the single unit 00E4 in the
    // file.
    EXPECT_EQ(profile::withValue(before, "latmesh", "bglcpath", "/\xC3\xA4"),
              utf16(true, u"[latmesh]\r\nbglcpath=/\u00e4\r\n"));
    // Each value breaks UTF-8 in its own way: E4 announces three bytes but stands alone, ED A0 80
    // encodes the surrogate D800, C0 AF spells "/" in two bytes where one is enough, F4 90 80 80
    // gives 0x110000, one past the last code, and C3 lacks its second byte.
    for (const char* value : {"/\xE4", "/\xED\xA0\x80", "/\xC0\xAF", "/\xF4\x90\x80\x80", "/\xC3"}) {
        SCOPED_TRACE(value);
        // The refusal is an empty optional, not a file with the bad bytes replaced, so a caller
        // cannot store a changed value by mistake.
        EXPECT_EQ(profile::withValue(before, "latmesh", "bglcpath", value), std::nullopt);
        // The same bytes go into a file of bytes as they are.
        EXPECT_EQ(profile::findValue(*profile::withValue("[latmesh]\n", "latmesh", "bglcpath", value), "latmesh",
                                     "bglcpath"),
                  value);
    }
}

// ---- Values that cannot be read back ------------------------------------------------

struct StoredValueCase {
    const char* about;
    // A std::string for the sake of the NUL row, which gives its length (6) so that the bytes from
    // the NUL on are kept.
    std::string value;
    // One result per value: when several problems apply, the row expects the one that
    // storedValueProblem tests first.
    profile::ValueProblem problem;
};

std::ostream& operator<<(std::ostream& out, const StoredValueCase& c) { return out << c.about; }

class StoredValue : public testing::TestWithParam<StoredValueCase> {};

/// `value` as findValue reads it back once withValue has written it into `text`.
std::optional<std::string> readBack(const std::string& text, std::string_view value) {
    // Section and key are the same in both calls; `text` decides whether the key is replaced or
    // added.
    const std::optional<std::string> written = profile::withValue(text, "latmesh", "bglcpath", value);
    // A refused write and a value that reads as missing both give an empty optional, which equals
    // no text, so callers see either as not read back.
    if (!written) return std::nullopt;
    return profile::findValue(*written, "latmesh", "bglcpath");
}

// Every row checks the verdict, but only those without a problem are also written and read.
TEST_P(StoredValue, TellsWhatKeepsItFromBeingReadBack) {
    const StoredValueCase& c = GetParam();
    EXPECT_EQ(profile::storedValueProblem(c.value), c.problem);
    if (c.problem == profile::ValueProblem::none) {
        // The empty file takes the path that adds section and key; the next check takes the one
        // that replaces a value between other lines.
        EXPECT_EQ(readBack("", c.value), c.value);
        EXPECT_EQ(readBack("[latmesh]\r\nbglcpath=old\r\nstep=1\r\n", c.value), c.value);
    }
}

using VP = profile::ValueProblem;

// Only the ends of a value count. Blanks within quotes are reported as the quotes, since those are
// the outer characters, while a blank after the closing quote is reported as a blank. A quote
// alone is no problem because a pair needs two characters. ";[x]=y" is fine because the value
// never starts its line: the key and the first "=" stand before it.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValue,
    testing::Values(
        StoredValueCase{"a plain path", "/opt/fs/bglc.exe", VP::none}, StoredValueCase{"the empty text", "", VP::none},
        StoredValueCase{"blanks inside", "C:\\Flight Simulator\\bglc.exe", VP::none},
        StoredValueCase{"quotes inside", "/a \"b\" c", VP::none},
        StoredValueCase{"a quote at the start only", "\"bglc", VP::none},
        StoredValueCase{"a quote at the end only", "bglc\"", VP::none},
        StoredValueCase{"different quotes at the ends", "\"bglc'", VP::none},
        StoredValueCase{"a quote alone", "\"", VP::none},
        StoredValueCase{"a semicolon, brackets and equals signs", ";[x]=y", VP::none},
        StoredValueCase{"a trailing blank", "/opt/bglc ", VP::blankAtAnEnd},
        StoredValueCase{"a leading blank", " /opt/bglc", VP::blankAtAnEnd},
        StoredValueCase{"a blank alone", " ", VP::blankAtAnEnd},
        StoredValueCase{"a trailing TAB", "/opt/bglc\t", VP::blankAtAnEnd},
        StoredValueCase{"a leading VT", "\v/opt/bglc", VP::blankAtAnEnd},
        StoredValueCase{"a trailing FF", "/opt/bglc\f", VP::blankAtAnEnd},
        StoredValueCase{"a trailing Ctrl-Z", "/opt/bglc\x1a", VP::blankAtAnEnd},
        StoredValueCase{"blanks inside quotes", "\" /opt/bglc \"", VP::inDoubleQuotes},
        StoredValueCase{"in double quotes", "\"/opt/bglc\"", VP::inDoubleQuotes},
        StoredValueCase{"two double quotes", "\"\"", VP::inDoubleQuotes},
        StoredValueCase{"quotes at the ends and inside", "\"a\"b\"", VP::inDoubleQuotes},
        StoredValueCase{"in single quotes", "'/opt/bglc'", VP::inSingleQuotes},
        StoredValueCase{"two single quotes", "''", VP::inSingleQuotes},
        StoredValueCase{"a blank outside the quotes", "\"/opt/bglc\" ", VP::blankAtAnEnd},
        StoredValueCase{"an LF", "bglc\nstep=60", VP::lineBreak}, StoredValueCase{"a CR", "bglc\r", VP::lineBreak},
        StoredValueCase{"a NUL", std::string("bglc\0x", 6), VP::lineBreak}),
    [](const testing::TestParamInfo<StoredValueCase>& info) { return testCaseName(info.param.about); });

// Every byte at the start, at the end and inside: our reader gives a value
// back as written exactly when it has no problem, but for the problems that
// only the Windows reader has (it drops a Ctrl-Z at an end, and ends the text
// at a NUL and its line at a CR).
TEST(StoredValueEveryByte, ReadBackExactlyWhenNoProblem) {
    // The counter is an int because a char could not reach 256, and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        // Three positions, because a blank matters at an end but not inside. A quote stands at one
        // end at most here, so pairs of quotes are left to the table above.
        for (const std::string& value :
             {std::string(1, c) + "x", "x" + std::string(1, c), "x" + std::string(1, c) + "x"}) {
            // The byte is given as a number too, as many of these characters cannot be seen in the
            // message.
            SCOPED_TRACE("byte " + std::to_string(code) + " in \"" + value + "\"");
            const bool windowsOnly = c == '\x1a' || c == '\0' || (c == '\r' && value.size() == 3);
            // An empty optional compares unequal to the text, so a value that cannot be found
            // counts as not read back.
            const bool back = readBack("", value) == value;
            if (profile::storedValueProblem(value) == VP::none) {
                // One direction: a value passed as free of problems must survive the trip
                // unchanged.
                EXPECT_TRUE(back);
            } else if (!windowsOnly) {
                // The other direction: a reported problem must be a real one. " x", for example,
                // comes back as "x".
                EXPECT_FALSE(back);
            }
        }
    }
}

// ---- Telling a rewritten file whole ---------------------------------------------------------

// A copy of the settings file that the Windows functions rewrote replaces
// the file only when it is whole: cut short at any byte before its last
// line is complete, it is found.
TEST(RewrittenWhole, EveryCutOfTheRewrittenFileIsFound) {
    // Each line helps to find a cut. "x=12" cut to "x=1" still looks like a sound key, and only
    // its changed value gives it away; "[other" without its bracket is read as a key, so the
    // section is missing; the comment at the end makes a loss in the last line visible.
    const std::string before = "; settings\r\n[latmesh]\r\nstep=1\r\nbglcpath=/old\r\n\r\n[other]\r\nx=12\r\n; end\r\n";
    const std::string after = profile::withValue(before, "latmesh", "bglcpath", "/opt/bglc.exe").value();
    // The uncut file must pass first; otherwise the loop below would prove nothing, since a check
    // that is always false would satisfy it.
    EXPECT_TRUE(profile::rewrittenWhole(before, after, "latmesh", "bglcpath", "/opt/bglc.exe"));
    // Without the final CR LF the last comment still reads in full, so such a cut counts as whole.
    // The loop therefore stops short of it: its longest cut ends in "; en".
    const std::size_t lastLineEnd = after.size() - 2;
    // Starts at 0, so an emptied file is among the cuts.
    for (std::size_t n = 0; n < lastLineEnd; ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n) + ": " + after.substr(0, n));
        EXPECT_FALSE(profile::rewrittenWhole(before, after.substr(0, n), "latmesh", "bglcpath", "/opt/bglc.exe"));
    }
}

struct WholeCase {
    const char* about;
    // `after` is written out by hand in the rows, not made by withValue, so that it can have
    // another layout or lack something.
    std::string before, after;
    // Expected verdict for the key "bglcpath" set to "/b" in "latmesh".
    bool whole;
};

std::ostream& operator<<(std::ostream& out, const WholeCase& c) { return out << c.about; }

class RewrittenWholeTable : public testing::TestWithParam<WholeCase> {};

TEST_P(RewrittenWholeTable, TellsAWholeRewrite) {
    const WholeCase& c = GetParam();
    EXPECT_EQ(profile::rewrittenWhole(c.before, c.after, "latmesh", "bglcpath", "/b"), c.whole) << c.after;
}

// Layout and order do not count, only what a reader finds. Comments are counted: with ";a" twice
// before and once after, the file is not whole. What a reader passes over may go, such as a second
// key of the same name. In the last row, the mark (2 bytes) and the first two lines (19 units, 38
// bytes) make 40 bytes, so a cut at 41 leaves "step=1" complete and just one byte of the new key,
// which is then missing.
INSTANTIATE_TEST_SUITE_P(
    Table, RewrittenWholeTable,
    testing::Values(
        WholeCase{"a new file", "", "[latmesh]\r\nbglcpath=/b\r\n", true},
        WholeCase{"laid out anew, as Wine writes it", "; c\n[LatMesh]\n step = 1 \n\n[x]\n",
                  "; c\r\n[LatMesh]\r\nstep=1\r\nbglcpath=/b\r\n\r\n[x]\r\n", true},
        WholeCase{"the value not written", "[latmesh]\nstep=1\n", "[latmesh]\nstep=1\n", false},
        WholeCase{"the value cut", "[latmesh]\nstep=1\n", "[latmesh]\nstep=1\nbglcpath=/", false},
        WholeCase{"another value changed", "[latmesh]\nstep=1\n", "[latmesh]\nstep=2\nbglcpath=/b\n", false},
        WholeCase{"another key lost its value", "[latmesh]\nstep=1\n", "[latmesh]\nstep\nbglcpath=/b\n", false},
        WholeCase{"an empty section lost", "[latmesh]\n[empty]\n", "[latmesh]\nbglcpath=/b\n", false},
        WholeCase{"a comment lost", "[latmesh]\n;a\n;a\n", "[latmesh]\n;a\nbglcpath=/b\n", false},
        WholeCase{"a later key of a name is not read", "[latmesh]\nstep=1\nstep=2\n",
                  "[latmesh]\nstep=1\nbglcpath=/b\n", true},
        WholeCase{"a later section of a name is not read", "[latmesh]\n[o]\nx=1\n[o]\ny=2\n",
                  "[latmesh]\nbglcpath=/b\n[o]\nx=1\n", true},
        WholeCase{"keys before the first section are not read", "step=1\n[latmesh]\n", "[latmesh]\nbglcpath=/b\n",
                  true},
        WholeCase{"a line with a NUL, ended at it", "[latmesh]\nstep \0x=1\n"s, "[latmesh]\nstep =1\nbglcpath=/b\n",
                  true},
        WholeCase{"the old value of the key may go", "[latmesh]\nbglcpath=/old\n", "[latmesh]\nbglcpath=/b\n", true},
        WholeCase{"a UTF-16 file rewritten", utf16(true, u"[latmesh]\r\nstep=1\r\n"),
                  utf16(true, u"[latmesh]\r\nstep=1\r\nbglcpath=/b\r\n"), true},
        WholeCase{"a UTF-16 file cut at an odd byte", utf16(true, u"[latmesh]\r\nstep=1\r\n"),
                  utf16(true, u"[latmesh]\r\nstep=1\r\nbglcpath=/b\r\n").substr(0, 41), false}),
    [](const testing::TestParamInfo<WholeCase>& info) { return testCaseName(info.param.about); });

// ---- Writing through a copy, as the Windows build does -------------------------------------

/// How the stand-in for the system's profile function treats the copy.
enum class CopyWrite { whole, cutShort, fails };

struct CopyCase {
    const char* about;
    // Sets up the disk before the write. It is a plain function pointer, so the lambdas in the
    // rows cannot capture anything; they can use the settings texts below because those stand at
    // namespace scope.
    void (*prepare)(platform::FakeFileSystem& disk);
    CopyWrite write;
    platform::StoreResult result;
    std::map<std::string, std::string> files;  ///< every file afterwards: no copy is left
    const char* copyFolder;                    ///< where the copy was made; nullptr when none was written
};

std::ostream& operator<<(std::ostream& out, const CopyCase& c) { return out << c.about; }

// Ends in a comment after a second section, so there is something beyond the changed section for a
// short copy to lose.
const std::string oldSettings = "[latmesh]\r\nstep=1\r\n[other]\r\nx=1\r\n; the end\r\n";
// Must stay below oldSettings: objects at namespace scope in one file are initialised in the order
// in which they are defined.
const std::string newSettings = profile::withValue(oldSettings, "latmesh", "bglcpath", "/b").value();

class WriteThroughCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(WriteThroughCopy, ReplacesTheFileOnlyWithAWholeCopy) {
    const CopyCase& c = GetParam();
    platform::FakeFileSystem disk;
    disk.unnamedFiles = 0;  // every temporary file has a name, as on Windows
    // Runs after the setting above and before the write, so a row can still change any property of
    // the disk.
    c.prepare(disk);
    std::string copyPath;
    // Takes the place of the system's profile function: it is given the path of the copy, and it
    // changes that file on the fake disk.
    const auto writeCopy = [&](const std::string& copy) {
        copyPath = copy;
        // The new bytes are made from what the copy holds, not from oldSettings, so the rows pass
        // only if the file's contents were put into the copy beforehand.
        const std::string written = profile::withValue(disk.file(copy).value(), "latmesh", "bglcpath", "/b").value();
        // The cut at 24 falls inside the new line: "[latmesh]" and "step=1" with their line ends
        // take 11 + 8 = 19 bytes, which leaves "bglcp", a name without a value. In the failing
        // case the copy stays as it was handed over, and ENOSPC is the error for a full disk.
        switch (c.write) {
            case CopyWrite::whole: disk.addFile(copy, written); return platform::SystemResult();
            // As a full disk leaves it: cut at a block, and the function says it succeeded.
            case CopyWrite::cutShort: disk.addFile(copy, written.substr(0, 24)); return platform::SystemResult();
            case CopyWrite::fails: return platform::SystemResult::failed(platform::SystemError::posix(ENOSPC));
        }
        // Each of the three cases returns above; this line gives the lambda a result on the path
        // that a compiler may still see after the switch.
        return platform::SystemResult();
    };
    const platform::PathSyntax posix;
    // The name is relative; the rows expect the file under "/work/".
    EXPECT_EQ(platform::writeThroughCopy(disk, disk, posix, "latmesh.ini", "latmesh", "bglcpath", "/b", writeCopy),
              c.result);
    // Compares all files of the disk at once, so a copy left behind in any folder fails the test
    // just as wrong contents do.
    EXPECT_EQ(disk.files(), c.files);
    // Must be tested before the comparison below, which needs a real string.
    if (c.copyFolder == nullptr) {
        EXPECT_EQ(copyPath, "");
    } else {
        // Keeps the path up to and including its last slash, so the name given to the copy does
        // not matter. For a path without a slash, npos + 1 wraps to 0 and the folder is empty.
        EXPECT_EQ(copyPath.substr(0, copyPath.rfind('/') + 1), c.copyFolder);
    }
}

// The rows follow a write from start to end: refused before a copy, stopped while the copy is
// made, failed or cut short in the profile function, failed at the replacement. In each row that
// does not expect `written`, the file must still hold oldSettings exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteThroughCopy,
    testing::Values(
        CopyCase{"a whole copy replaces the file",
                 [](platform::FakeFileSystem& disk) { disk.addFile("latmesh.ini", oldSettings); },
                 CopyWrite::whole,
                 platform::StoreResult::written,
                 {{"/work/latmesh.ini", newSettings}},
                 "./"},
        CopyCase{"a missing file is made",
                 [](platform::FakeFileSystem&) {},
                 CopyWrite::whole,
                 platform::StoreResult::written,
                 {{"/work/latmesh.ini", "[latmesh]\r\nbglcpath=/b\r\n"}},
                 "./"},
        CopyCase{"a copy cut short keeps the file",
                 [](platform::FakeFileSystem& disk) { disk.addFile("latmesh.ini", oldSettings); },
                 CopyWrite::cutShort,
                 platform::StoreResult::cannotWrite,
                 {{"/work/latmesh.ini", oldSettings}},
                 "./"},
        CopyCase{"a failed profile function keeps the file",
                 [](platform::FakeFileSystem& disk) { disk.addFile("latmesh.ini", oldSettings); },
                 CopyWrite::fails,
                 platform::StoreResult::cannotWrite,
                 {{"/work/latmesh.ini", oldSettings}},
                 "./"},
        CopyCase{"a failed copy keeps the file",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("latmesh.ini", oldSettings);
                     disk.failAt(platform::FakeFileSystem::Call::write, 1);
                 },
                 CopyWrite::whole,
                 platform::StoreResult::cannotWrite,
                 {{"/work/latmesh.ini", oldSettings}},
                 nullptr},
        CopyCase{"a failed replace keeps the file",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("latmesh.ini", oldSettings);
                     disk.failAt(platform::FakeFileSystem::Call::rename, 1);
                 },
                 CopyWrite::whole,
                 platform::StoreResult::cannotWrite,
                 {{"/work/latmesh.ini", oldSettings}},
                 "./"},
        CopyCase{"a read-only file is refused before any copy",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("latmesh.ini", oldSettings);
                     // The expected result is readOnly, not the general cannotWrite, so a caller
                     // can tell this case from a failed write.
                     disk.setReadOnly("latmesh.ini");
                 },
                 CopyWrite::whole,
                 platform::StoreResult::readOnly,
                 {{"/work/latmesh.ini", oldSettings}},
                 nullptr},
        CopyCase{"no copy can be made, beside the file or elsewhere",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("latmesh.ini", oldSettings);
                     // Closes the folder of the file, the first place for a copy; the next line
                     // takes away the second by naming a folder that this row does not create.
                     disk.lockFolder("/work");
                     disk.temporaryFolder = "/nowhere";
                 },
                 CopyWrite::whole,
                 platform::StoreResult::cannotOpen,
                 {{"/work/latmesh.ini", oldSettings}},
                 nullptr},
        CopyCase{"a folder that takes no file: the copy waits in the temporary folder",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("latmesh.ini", oldSettings);
                     // The folder has to exist for the fallback to work. The row leaves
                     // temporaryFolder as it is and expects the copy under "/tmp/".
                     disk.addFolder("/tmp");
                     // The lock keeps a copy from being made beside the file, yet the file itself
                     // must still receive the new contents.
                     disk.lockFolder("/work");
                 },
                 CopyWrite::whole,
                 platform::StoreResult::written,
                 {{"/work/latmesh.ini", newSettings}},
                 "/tmp/"},
        CopyCase{"the final file of a link is written",
                 [](platform::FakeFileSystem& disk) {
                     disk.addFile("/etc/latmesh/real.ini", oldSettings);
                     // The copy is expected beside the file that the link leads to, not beside the
                     // link, and the new contents must arrive in that file.
                     disk.addLink("latmesh.ini", "/etc/latmesh/real.ini");
                 },
                 CopyWrite::whole,
                 platform::StoreResult::written,
                 {{"/etc/latmesh/real.ini", newSettings}},
                 "/etc/latmesh/"}),
    [](const testing::TestParamInfo<CopyCase>& info) { return testCaseName(info.param.about); });

// ---- The files, through the profile store of the system -------------------------------------------

class ProfileFile : public testing::Test {
protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // Binary mode keeps CR LF and LF as given on every system. The stream is a temporary, closed
    // at the end of the statement, so the bytes are in the file before a test hands the path to
    // the store.
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Gives the raw bytes, line ends included. A file that cannot be opened reads as an empty
    // string, so compare with a non-empty text to show that it exists.
    std::string read(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts what stands directly in the test folder, files and folders alike, but not what lies
    // inside a subfolder.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }

    // Must be declared before `dir_`, which is bound to its path: members are initialised in the
    // order of their declaration.
    const platform::TestFolder folder_;
    const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(ProfileFile, ReadsValueOrFallback) {
    // The value is quoted to show that the store, too, returns it without the quotes.
    write("a.ini", "[latmesh]\r\nstep=\"7\"\r\n");
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path("a.ini"), "latmesh", "step", "x"), "7");
    // The fallback "x" is expected in three situations: a key that is not there, a file that is
    // not there, and a path that names a folder.
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path("a.ini"), "latmesh", "layerid", "x"), "x");
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path("missing.ini"), "latmesh", "step", "x"), "x");
    EXPECT_EQ(platform::systemProfileStore().readProfileString(dir_.string(), "latmesh", "step", "x"), "x");
}

// A profile file that is no regular file reads as a missing one, at once: a
// FIFO without a writer is not waited on. The reads run in a child process
// whose alarm ends a read that waits, so that it fails instead of hanging.
TEST_F(ProfileFile, NoRegularFileReadsAsMissing) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are POSIX files";
#else
    // ASSERT, because without the FIFO the path would name a missing file, and the test would pass
    // without trying what it is for.
    ASSERT_EQ(mkfifo(path("fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "folder.ini");
    for (const char* name : {"fifo.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        const std::string file = path(name);
        // Gives its verdict as a bool instead of using EXPECT, because a failure recorded in the
        // child process would not reach the parent.
        const auto readsAsMissing = [&file] {
            // When the time is up, SIGALRM ends the child by default. That is not an exit with
            // code 0, so a read that waits is reported as a failure.
            alarm(20);
            platform::ProfileStore& profiles = platform::systemProfileStore();
            // One empty optional for each of the two keys asked for below. The name hides the
            // `none` of the tables above, which is a single optional.
            const std::vector<std::string> none(2);
            // Both ways of reading are tried, the single value with its fallback and the list
            // without one.
            return profiles.readProfileString(file, "latmesh", "step", "x") == "x" &&
                   profiles.readProfileStrings(file, "latmesh", {"step", "cellx"}) == none;
        };
        // The statement runs in a child process, and its exit code carries the verdict: 0 when
        // both reads gave nothing. The empty pattern accepts any output on stderr.
        EXPECT_EXIT(std::exit(readsAsMissing() ? 0 : 1), testing::ExitedWithCode(0), "");
    }
#endif
}

TEST_F(ProfileFile, WriteCreatesTheFile) {
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(path("new.ini"), "latmesh", "bglcpath", "/b"),
              platform::StoreResult::written);
    // With no first line to copy a line end from, the new file gets CR LF.
    EXPECT_EQ(read("new.ini"), "[latmesh]\r\nbglcpath=/b\r\n");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

TEST_F(ProfileFile, WriteKeepsEveryOtherByte) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the system's profile functions lay out the file";
#endif
    // LF line ends and blanks around "=" are details that a rewrite in a fixed layout would lose.
    write("a.ini", "; c\n[latmesh]\nstep = 1\nbglcpath = /old\n");
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(path("a.ini"), "latmesh", "bglcpath", "/b"),
              platform::StoreResult::written);
    // The value is replaced from the byte after the "=" on, so the blank before the sign stays and
    // the one after it goes, while the line of "step" keeps both.
    EXPECT_EQ(read("a.ini"), "; c\n[latmesh]\nstep = 1\nbglcpath =/b\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ProfileFile, WriteThatCannotSucceedLeavesNothing) {
    std::filesystem::create_directory(dir_ / "folder.ini");
    // Asks only that the result is not `written`, without naming the kind of failure. A folder
    // stands where the file should be.
    EXPECT_NE(platform::systemProfileStore().writeProfileString(path("folder.ini"), "latmesh", "bglcpath", "/b"),
              platform::StoreResult::written);
    // The parent folder does not exist, and the count below shows that the write did not create
    // it.
    EXPECT_NE(platform::systemProfileStore().writeProfileString(path("nofolder/a.ini"), "latmesh", "bglcpath", "/b"),
              platform::StoreResult::written);
    // The one entry is "folder.ini" itself, so neither attempt left a temporary file beside it.
    EXPECT_EQ(entries(), 1u);
    // The count above does not look into subfolders, so a file left inside this one needs its own
    // check.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder.ini"));
}

}  // namespace
