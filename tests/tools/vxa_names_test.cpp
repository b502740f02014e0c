// Names are shown safely: control bytes and bytes that are not UTF-8 appear escaped in every
// human output of vxa, so an entry name cannot move the cursor, retitle the terminal or fake a
// line; in --json, UTF-8 names keep their characters and other names a form that restores them.
#include "vxa_fixture.h"

#include <sys/stat.h>

using vxtest::JsonValue;
using vxtest::RunResult;

namespace {

// A raw entry name and the form vxa shows it in.
struct Shown {
    std::string raw, shown;
};

const std::vector<Shown> &NameTable() {
    static const std::vector<Shown> table = {
        {"esc\x1b[2Jclear", "esc\\033[2Jclear"},
        {"title\x1b]0;owned\x07", "title\\033]0;owned\\007"},
        {"cr\rfake", "cr\\rfake"},
        {"nl\n  stored 1 1 00000000  fake", "nl\\n  stored 1 1 00000000  fake"},
        {"tab\there", "tab\\there"},
        {"del\x7f", "del\\177"},
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"c1 csi\xc2\x9b" "31m", "c1 csi\\xc2\\x9b31m"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80"}, // UTF-8 passes
        {"dir\\Guide.txt", "dir\\Guide.txt"},          // a separator stays single
        {"dir\\readme.txt", "dir\\\\readme.txt"},      // ... unless it would read as an escape
        {"dir\\x86\\033", "dir\\\\x86\\\\033"},
        {"dir\\\\twice", "dir\\\\\\\\twice"},            // a backslash before a backslash
        {"dir\\\x1b", "dir\\\\\\033"},                 // ... or before an escape
        {"end\\", "end\\"},
    };
    return table;
}

// Where text holds what a terminal would act on, or empty: a control byte (other than the
// line end, where allowed), a C1 control, or a byte that is not part of valid UTF-8.
std::string FirstRawControl(const std::string &text, bool newlinesAllowed) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::string at = " at " + std::to_string(i);
        if (c < 0x80) {
            if ((c < 0x20 && !(c == '\n' && newlinesAllowed)) || c == 0x7f) return "control byte" + at;
            i++;
            continue;
        }
        size_t length = vxtest::Utf8Length(text, i);
        if (length == 0) return "not UTF-8" + at;
        unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xc2 && second < 0xa0) return "C1 control" + at;
        i += length;
    }
    return "";
}

size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

std::vector<vxtest::EntryRecipe> Entries(const std::vector<Shown> &names) {
    std::vector<vxtest::EntryRecipe> entries;
    for (const Shown &name : names) entries.push_back({name.raw, "data of " + name.raw});
    return entries;
}

class Names : public vxtest::VxaTool {};

TEST_F(Names, ListShowsEveryNameEscapedOnALineOfItsOwn) {
    vxtest::WriteRawArchive(at("names.vxa"), {{1, Entries(NameTable())}});
    RunResult r = vxa({"list", "names.vxa"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FirstRawControl(r.out, true), "") << r.out;
    for (const Shown &name : NameTable()) EXPECT_EQ(Count(r.out, "  " + name.shown + "\n"), 1u) << name.shown;
    EXPECT_EQ(Count(r.out, "\n  stored "), NameTable().size()) << "no name makes a line of its own:\n" << r.out;

    // The header's texts and package names too.
    writeInputs({{"f.txt", "f"}});
    ASSERT_EQ(vxa({"create", "--creator", "\x1b]0;creator\x07", "--vendor", "v\r\n", "--web", "w\xff", "--default-path",
                   "D\t", "texts.vxa", "--package", "30000=\x1b[5mblink", "f.txt"})
                  .exitCode,
              0);
    RunResult texts = vxa({"list", "texts.vxa"});
    EXPECT_EQ(FirstRawControl(texts.out, true), "") << texts.out;
    for (const char *shown : {"creator: \\033]0;creator\\007\n", "vendor: v\\r\\n\n", "web: w\\xff\n",
                              "default path: \"D\\t\"\n", "package 30000 \"\\033[5mblink\""})
        EXPECT_NE(texts.out.find(shown), std::string::npos) << shown << "\n" << texts.out;
}

TEST_F(Names, TestNamesBadEntriesEscaped) {
    vxtest::WriteRawArchive(at("names.vxa"), {{1, Entries(NameTable())}});
    // Every stored checksum wrong: each entry is named in a complaint.
    std::string bytes = vxtest::ReadFile(at("names.vxa"));
    JsonValue list = listJson("names.vxa");
    long long pos = list["packages"][0]["offset"].integer();
    for (const JsonValue &file : list["packages"][0]["files"].items) {
        bytes[size_t(pos) + 16] ^= 0x01; // the header's crc
        pos += 285 + file["compSize"].integer();
    }
    vxtest::WriteFile(at("bad.vxa"), bytes);
    RunResult r = vxa({"test", "bad.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(FirstRawControl(r.err, true), "") << r.err;
    for (const Shown &name : NameTable())
        EXPECT_EQ(Count(r.err, "vxa: bad.vxa: " + name.shown + ": checksum "), 1u) << name.shown << "\n" << r.err;
}

TEST_F(Names, ExtractAndComplaintsShowNamesEscaped) {
    // Refused names carry their control bytes into the complaint.
    vxtest::WriteRawArchive(at("unsafe.vxa"), {{1, {{"..\\\x1b]0;owned\x07", "x"}, {"C:\x1b[2J\rfake", "y"}}}});
    RunResult extract = vxa({"extract", "-C", "out", "unsafe.vxa"});
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(FirstRawControl(extract.out + extract.err, true), "") << extract.err;
    EXPECT_NE(extract.err.find("vxa: unsafe.vxa: ..\\\\\\033]0;owned\\007: "), std::string::npos) << extract.err;
    EXPECT_NE(extract.err.find("vxa: unsafe.vxa: C:\\033[2J\\rfake: "), std::string::npos) << extract.err;

    // Names from the command line and the file system.
    ASSERT_EQ(mkdir(at("in").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(at("in/fifo\x1b[1m\n").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string complaint;
    };
    std::vector<Case> cases = {
        {{"list", "no\x1b[31msuch.vxa"}, "vxa: no\\033[31msuch.vxa: cannot open the file\n"},
        {{"test", "\xff\xfe.vxa"}, "vxa: \\xff\\xfe.vxa: cannot open the file\n"},
        {{"create", "a.vxa", "--package", "30000", "in"},
         "vxa: warning: in/fifo\\033[1m\\n: a FIFO, left out\nvxa: in: no files for package 30000\n"},
    };
    for (const Case &c : cases) {
        RunResult r = vxa(c.args);
        EXPECT_NE(r.exitCode, 0) << c.complaint;
        EXPECT_EQ(r.err, c.complaint);
        EXPECT_EQ(FirstRawControl(r.err, true), "") << r.err;
    }
}

// The bytes that hex names.
std::string Unhex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_F(Names, JsonKeepsUtf8NamesAndRestoresOthersFromTheirBytes) {
    struct Case {
        std::string raw;
        std::string name;      // the "name" a JSON reader gets
        bool hasBytes;         // whether "nameBytes" is there
    };
    const std::string replacement = "\xef\xbf\xbd"; // U+FFFD
    std::vector<Case> cases = {
        {"Gr\xc3\xbc\xc3\x9f" "e\\\xe6\x97\xa5\xe6\x9c\xac.txt", "Gr\xc3\xbc\xc3\x9f" "e\\\xe6\x97\xa5\xe6\x9c\xac.txt", false},
        {"emoji \xf0\x9f\x98\x80 \"quoted\"", "emoji \xf0\x9f\x98\x80 \"quoted\"", false},
        {"controls \x1b\x01\x7f\n", "controls \x1b\x01\x7f\n", false}, // valid UTF-8, escaped in JSON
        {"c1 \xc2\x9b", "c1 \xc2\x9b", false},
        {"latin1 \xe9t\xe9", "latin1 " + replacement + "t" + replacement, true},
        {"cut\xe2\x82", "cut" + replacement + replacement, true},
        {"surrogate\xed\xa0\x80", "surrogate" + replacement + replacement + replacement, true},
    };
    std::vector<vxtest::EntryRecipe> entries;
    for (const Case &c : cases) entries.push_back({c.raw, "x"});
    vxtest::WriteRawArchive(at("names.vxa"), {{1, entries}});

    RunResult r = vxa({"list", "--json", "names.vxa"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FirstRawControl(r.out.substr(0, r.out.size() - 1), false), "") << "controls are escaped";
    JsonValue list = vxtest::ParseJson(r.out); // strict: UTF-8 only, no raw control characters
    ASSERT_EQ(list.kind, JsonValue::OBJECT) << r.out;
    const JsonValue &files = list["packages"][0]["files"];
    ASSERT_EQ(files.items.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const JsonValue &file = files[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(file["name"].text, cases[i].name);
        std::vector<std::string> keys = {"name", "method", "methodName", "package", "size", "compSize", "crc", "time"};
        if (cases[i].hasBytes) keys.insert(keys.begin() + 1, "nameBytes");
        EXPECT_EQ(file.keys(), keys);
        // The documented way back to the raw bytes: nameBytes when there, else the text.
        std::string restored = cases[i].hasBytes ? Unhex(file["nameBytes"].text) : file["name"].text;
        EXPECT_EQ(restored, cases[i].raw);
        EXPECT_EQ(file["method"].integer(), 0);
        EXPECT_EQ(file["methodName"].text, "stored");
    }
}

TEST(StrictJson, TheReaderRefusesWhatJsonDoesNotAllow) {
    struct Case {
        std::string text;
        bool valid;
        std::string decoded;
    };
    std::vector<Case> cases = {
        {"\"caf\xc3\xa9\"", true, "caf\xc3\xa9"},
        {"\"\\u00e9\\ud83d\\ude00\\u001b\"", true, "\xc3\xa9\xf0\x9f\x98\x80\x1b"},
        {"\"\x1b\"", false, ""},           // raw control character
        {"\"\xe9\"", false, ""},           // not UTF-8
        {"\"\\ud83d\"", false, ""},        // lone surrogate
        {"\"\\x41\"", false, ""},          // no such escape
        {"01", false, ""},
        {"1.", false, ""},
    };
    for (const Case &c : cases) {
        JsonValue value = vxtest::ParseJson(c.text);
        EXPECT_EQ(value.kind != JsonValue::NONE, c.valid) << c.text;
        if (c.valid && value.kind == JsonValue::STRING) {
            EXPECT_EQ(value.text, c.decoded) << c.text;
        }
    }
}

} // namespace
