// Our profile reader and writer (profile.h, which the profile store of POSIX
// and of the tests uses) against the Windows profile functions, on one table of small settings
// files. Runs under Wine with the Windows build. Every value must agree:
//  - GetPrivateProfileStringA and profile::findValue, found or missing;
//  - GetPrivateProfileIntA and profile::readInteger of the same text, where
//    the number fits in 32 bits (beyond that Windows wraps and the front end
//    refuses the value with a message instead);
//  - after "bglcpath" is written by WritePrivateProfileStringA into one copy
//    of the file and by profile::withValue into another, every key reads the
//    same from both.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "profile.h"
#include "testfolder.h"

namespace {

using namespace std::string_literals;

struct Lookup {
    const char* section;
    const char* key;
};

struct ProfileCase {
    const char* name;
    std::string text;
    std::vector<Lookup> lookups;
    /// The file has lines with a NUL, which the Windows functions end at the
    /// NUL when they rewrite the file (a name "celly \0x" is written "celly "),
    /// so that such a key may read otherwise after a write; ours keeps them.
    bool nulLines = false;
};

// The keys of the program's section, for files that are about them.
const std::vector<Lookup> settingsKeys = {
    {"latmesh", "cellx"},    {"latmesh", "celly"},          {"latmesh", "step"},        {"latmesh", "textureid"},
    {"latmesh", "layerid"},  {"latmesh", "debug"},          {"latmesh", "inputfile"},   {"latmesh", "outputfile"},
    {"latmesh", "bglcpath"}, {"latmesh", "bglc_arguments"}, {"latmesh", "compile_bgl"},
};

std::vector<Lookup> keysOf(const char* section, std::initializer_list<const char*> keys) {
    std::vector<Lookup> lookups;
    for (const char* key : keys) lookups.push_back({section, key});
    return lookups;
}

/// `text` as the bytes of a UTF-16 file with its byte-order mark, little- or big-endian.
std::string utf16(bool little, const std::string& text) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {
        bytes += little ? c : '\0';
        bytes += little ? '\0' : c;
    }
    return bytes;
}

// Lines that end with CR alone are read as Wine's own tests record Windows
// reading them; for the byte-order marks, the name alone and Ctrl-Z the
// functions under Wine are the reference.
const std::vector<ProfileCase> cases = {
    {"EveryKey",
     "[latmesh]\ncellx=400\ncelly=100\nstep=1\ntextureid=3\nlayerid=40\ndebug=2\ninputfile=cell.txt\n"
     "outputfile=out.asm\nbglcpath=C:\\fs2002\\bglc.exe\nbglc_arguments=/Q\ncompile_bgl=1\n",
     settingsKeys},
    {"CrLfLineEnds", "[latmesh]\r\ncellx=400\r\ncelly=100\r\n", settingsKeys},
    {"NoLineEndAtTheEnd", "[latmesh]\ncellx=400\ncelly=100", settingsKeys},
    {"EmptyFile", "", settingsKeys},
    {"NoSection", "cellx=400\ncelly=100\n", settingsKeys},
    {"OtherSectionOnly", "[other]\ncellx=400\n", settingsKeys},
    {"NamesInAnyCase", "[LatMesh]\nCellX=5\nCELLY=6\nStep=1\n", settingsKeys},
    {"SectionAskedInAnyCase", "[latmesh]\ncellx=5\n", keysOf("LATMESH", {"CELLX", "cellx", "celly"})},
    {"BlanksAroundNamesAndValues", "  [latmesh]  \n  cellx  =  12  \n\tcelly\t=\t13\t\nstep =\n", settingsKeys},
    {"BlanksInsideTheSectionBrackets", "[ latmesh ]\ncellx=1\n", settingsKeys},
    {"TextAfterTheSectionBracket", "[latmesh] more\ncellx=1\n", settingsKeys},
    {"UnclosedSectionBracket", "[latmesh\ncellx=1\n", settingsKeys},
    {"QuotedValues",
     "[latmesh]\ninputfile=\"my cell.txt\"\noutputfile='out 1.asm'\nbglcpath=\"C:\\a b\\bglc.exe\n"
     "bglc_arguments=\" /Q \"\ncellx=\"12\"\ncelly=\"\"\nstep='\"'\n",
     settingsKeys},
    {"QuotesInsideAValue", "[latmesh]\nbglc_arguments=/BGL \"%s\" /Q\ninputfile=\"a\" \"b\"\n", settingsKeys},
    {"CommentLines", "[latmesh]\n;cellx=3\n  ; celly=4\n#step=1\ncellx=7\n", settingsKeys},
    {"SemicolonInsideAValue", "[latmesh]\nbglc_arguments=/Q ; not a comment\ncellx=5;6\n", settingsKeys},
    {"EqualsSignInsideAValue", "[latmesh]\nbglc_arguments=/a=b=c\n", settingsKeys},
    {"EmptyValueAndKeyWithoutEqualsSign", "[latmesh]\ncellx=\ncelly\nstep= \n", settingsKeys},
    {"FirstKeyOfANameCounts", "[latmesh]\ncellx=1\ncellx=2\nCELLX=3\n", settingsKeys},
    {"FirstSectionOfANameCounts", "[latmesh]\ncellx=1\n[other]\ncelly=5\n[latmesh]\ncellx=2\ncelly=3\n", settingsKeys},
    {"KeyBeforeTheFirstSection", "cellx=1\n[latmesh]\ncelly=2\n", settingsKeys},
    {"BlankLinesInsideTheSection", "\n\n[latmesh]\n\ncellx=1\n\n\ncelly=2\n\n", settingsKeys},
    {"KeyNameWithAnInnerBlank", "[latmesh]\ncell x=1\ncellx =2\n", keysOf("latmesh", {"cell x", "cellx", "cell"})},
    {"WholeNumbers",
     "[n]\na=12\nb= -12abc\nc=+7\nd=abc\ne=2147483647\nf=-2147483648\ng=  0012\nh=1 2\ni=-\nj=+-1\n"
     "k=0x1F\nl=-0x10\nm=0x\nn=0X1F\no=0x7fffffff\np=1e3\nq=12.9\n",
     keysOf("n", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"})},
    {"NumbersBeyondThirtyTwoBits", "[n]\na=2147483648\nb=-2147483649\nc=4294967297\nd=0x100000000\n",
     keysOf("n", {"a", "b", "c", "d"})},
    {"LongValue",
     "[latmesh]\noutputfile=" + std::string(300, 'a') + ".asm\nbglc_arguments=" + std::string(1000, 'b') + "\n",
     settingsKeys},
    {"BytesAboveAscii", "[latmesh]\ninputfile=C:\\Karten\\\xe4\xf6\xfc.txt\noutputfile=\xa9\xff\n", settingsKeys},
    {"Utf8ByteOrderMarkBeforeTheSection", "\xEF\xBB\xBF[latmesh]\r\ncellx=59\r\ncelly=10\r\n", settingsKeys},
    {"Utf8ByteOrderMarkBeforeAKey",
     "\xEF\xBB\xBF"
     "cellx=1\n[latmesh]\ncellx=59\n",
     settingsKeys},
    {"CrLineEnds", "[latmesh]\rcellx=59\rcelly=10\rbglcpath=C:\\bglc.exe\r", settingsKeys},
    {"CrLineEndsWithoutTheLast", "; c\r[latmesh]\rcellx=59\rstep = 2", settingsKeys},
    {"LfCrLineEnds", "[latmesh]\n\rcellx=59\n\rcelly=3", settingsKeys},
    {"KeyWithoutEqualsSignBeforeTheKey", "[latmesh]\r\ncellx\r\ncellx=59\r\n  celly  \r\ncelly=3\r\nstep=2\r\n",
     settingsKeys},
    {"CompilerPathWithoutEqualsSign", "[latmesh]\r\nbglcpath\r\nbglcpath=C:\\old.exe\r\n", settingsKeys},
    {"UnclosedBracketInsideTheSection", "[latmesh]\r\n[other\r\ncellx=5\r\n", settingsKeys},
    {"CtrlZAsABlank", "[latmesh]\x1a\r\ncellx=59\x1a\r\ninputfile=\x1a a.txt \x1a\r\n\x1a", settingsKeys},
    {"Utf16LittleEndian", utf16(true, "[latmesh]\r\ncellx=59\r\ncelly=10\r\nbglcpath=C:\\bglc.exe\r\n"), settingsKeys},
    {"Utf16BigEndian", utf16(false, "[latmesh]\r\ncellx=59\r\ncelly=10\r\n"), settingsKeys},
    {"Utf16WithoutItsMark", utf16(true, "[latmesh]\r\ncellx=59\r\n").substr(2), settingsKeys},
    {"Utf16OfAMarkAlone", "\xFF\xFE", settingsKeys},
    {"NulInNames", "[latmesh\0junk]\r\ncellx\0junk=401\r\ncelly \0junk=5\r\n\0step=2\r\n\0\r\nlayerid=7\r\n"s,
     settingsKeys, true},
    {"NulInASectionName", "[lat\0mesh]\r\ncellx=401\r\n"s, settingsKeys},
    {"NulInValues",
     "[latmesh]\r\nstep=\0junk\r\ncellx=40\0"
     "1\r\nlayerid= 7 \0x\r\ninputfile=\"a.txt\"\0x\r\n"
     "outputfile=\"b\0\"\r\nbglc_arguments=/Q\0/R\r\n"s,
     settingsKeys, true},
};

// Names the case in gtest's listings instead of dumping its bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const testing::TestParamInfo<ProfileCase>& info) { return info.param.name; }

/// A path of the test's own, in a folder of this run's own.
std::string temporaryPath(const std::string& name) {
    static const platform::TestFolder folder;
    return folder / (name + ".ini");
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

/// A file of the test's own holding `bytes`, removed at the end.
class TemporaryFile {
public:
    TemporaryFile(const std::string& name, const std::string& bytes) : path_(temporaryPath(name)) {
        if (std::FILE* file = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ~TemporaryFile() { DeleteFileA(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// The value as GetPrivateProfileStringA gives it, nothing when it gives the
/// default (a text that no file of the table holds).
std::optional<std::string> windowsValue(const std::string& path, const Lookup& lookup) {
    static const char missing[] = "\x01missing\x01";
    std::vector<char> buffer(65536);
    const DWORD n = GetPrivateProfileStringA(lookup.section, lookup.key, missing, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    const std::string value(buffer.data(), n);
    if (value == missing) return std::nullopt;
    return value;
}

std::string describe(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "(missing)"; }

class ProfileParity : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileParity, TextValuesAgree) {
    const ProfileCase& c = GetParam();
    const TemporaryFile file(c.name, c.text);
    for (const Lookup& lookup : c.lookups) {
        SCOPED_TRACE(std::string("[") + lookup.section + "] " + lookup.key);
        EXPECT_EQ(describe(profile::findValue(c.text, lookup.section, lookup.key)),
                  describe(windowsValue(file.path(), lookup)));
    }
}

TEST_P(ProfileParity, WholeNumbersAgree) {
    const ProfileCase& c = GetParam();
    const TemporaryFile file(c.name, c.text);
    for (const Lookup& lookup : c.lookups) {
        SCOPED_TRACE(std::string("[") + lookup.section + "] " + lookup.key);
        // The front end keeps a field's default for a missing or empty value,
        // as GetPrivateProfileIntA gives its default then.
        constexpr int32_t fallback = -777;
        int32_t ours = fallback;
        const std::optional<std::string> text = profile::findValue(c.text, lookup.section, lookup.key);
        if (text && !text->empty() && profile::readInteger(*text, ours) == NumberRead::outOfRange) continue;
        const int32_t windows =
            static_cast<int32_t>(GetPrivateProfileIntA(lookup.section, lookup.key, fallback, file.path().c_str()));
        EXPECT_EQ(ours, windows) << "value " << describe(text);
    }
}

TEST_P(ProfileParity, WritingTheCompilerPathKeepsEveryOtherValue) {
    const ProfileCase& c = GetParam();
    const std::string path = "D:\\Flight Simulator\\bglc.exe";
    const TemporaryFile byWindows(std::string(c.name) + "-windows", c.text);
    ASSERT_TRUE(WritePrivateProfileStringA("latmesh", "bglcpath", path.c_str(), byWindows.path().c_str()));
    const std::optional<std::string> written = profile::withValue(c.text, "latmesh", "bglcpath", path);
    ASSERT_TRUE(written);
    const std::string& ours = *written;
    const TemporaryFile byUs(std::string(c.name) + "-ours", ours);
    // Both writers keep all that the file held: what a copy written by the
    // Windows functions is checked for before it replaces the settings file.
    EXPECT_TRUE(profile::rewrittenWhole(c.text, readBytes(byWindows.path()), "latmesh", "bglcpath", path));
    EXPECT_TRUE(profile::rewrittenWhole(c.text, ours, "latmesh", "bglcpath", path));

    std::vector<Lookup> lookups = c.nulLines ? std::vector<Lookup>() : c.lookups;
    lookups.push_back({"latmesh", "bglcpath"});
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(std::string("[") + lookup.section + "] " + lookup.key);
        const std::optional<std::string> expected = windowsValue(byWindows.path(), lookup);
        EXPECT_EQ(describe(profile::findValue(ours, lookup.section, lookup.key)), describe(expected));
        EXPECT_EQ(describe(windowsValue(byUs.path(), lookup)), describe(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsFiles, ProfileParity, testing::ValuesIn(cases), caseName);

// A file that does not exist gives the default; writing creates it with the
// section and the key, in the same bytes as our writer gives.
TEST(ProfileParityNewFile, WriteCreatesTheSameBytes) {
    const std::string path = temporaryPath("new");
    DeleteFileA(path.c_str());
    EXPECT_EQ(describe(windowsValue(path, {"latmesh", "bglcpath"})), "(missing)");
    ASSERT_TRUE(WritePrivateProfileStringA("latmesh", "bglcpath", "C:\\bglc.exe", path.c_str()));
    const std::string bytes = readBytes(path);
    DeleteFileA(path.c_str());
    EXPECT_EQ(bytes, profile::withValue("", "latmesh", "bglcpath", "C:\\bglc.exe").value_or("(none)"));
}

// A value that the Windows profile functions give back as they wrote it is
// one that profile::storedValueProblem accepts, and the other way round:
// every byte but NUL (which ends the text handed to them) at the start, at
// the end and inside a value, and the quotes.
TEST(ProfileParityStoredValue, ReadBackExactlyWhenNoProblem) {
    const std::string path = temporaryPath("stored");
    std::vector<std::string> values = {"\"x\"", "'x'", "\"\"", "''", "\"x", "x\"", "\"x'", "\"", "\"a\"b\"", "\" x \""};
    for (int code = 1; code < 256; ++code) {
        const std::string c(1, static_cast<char>(code));
        values.insert(values.end(), {c + "x", "x" + c, "x" + c + "x"});
    }
    for (const std::string& value : values) {
        SCOPED_TRACE("value \"" + value + "\"");
        DeleteFileA(path.c_str());
        ASSERT_TRUE(WritePrivateProfileStringA("latmesh", "bglcpath", value.c_str(), path.c_str()));
        const bool back = windowsValue(path, {"latmesh", "bglcpath"}) == value;
        EXPECT_EQ(back, profile::storedValueProblem(value) == profile::ValueProblem::none);
    }
    DeleteFileA(path.c_str());
}

}  // namespace
