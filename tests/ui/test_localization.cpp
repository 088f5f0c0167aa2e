/*
 * Tests for the language table: it answers with the key until a file loads, reads only the text of
 * direct `entry` children of a `locale` root, keeps its old entries when a file is refused and
 * replaces them all when one loads, and cuts each answer to 1024 characters. The fixture writes
 * each XML text to a new numbered file in its own temporary folder and loads it into `table`. A
 * captured log lets a test check that loading raised no error.
 */
#include "ui/Localization.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const char* const kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class LocalizationTest : public ::testing::Test {
protected:
    // Writes `xml` (UTF-8) to a new file and loads it into `table`.
    bool load(const std::string& xml) {
        // The counter gives each load in a test its own file, the first being lang1.xml, so a
        // later load never reads or overwrites an earlier file.
        const fs::path file = dir_ / ("lang" + std::to_string(++files_) + ".xml");
        writeFile(file, xml);
        return table.load_file(wxString(file.string()));
    }

    // Wraps `body` in the lowercase `locale` root, which the refused-file cases show is the only
    // root a load accepts.
    static std::string document(const std::string& body) { return kHeader + ("<locale>\n" + body + "</locale>\n"); }

    // Expected texts with non-ASCII bytes go through FromUTF8 so they decode exactly as the loaded
    // file does.
    static wxString utf8(const char* text) { return wxString::FromUTF8(text); }

    // Collects toolkit log output for the test's duration, so tests can assert that no error was
    // logged.
    uitest::CapturedLog log;
    Localization table;

private:
    TempDir dir_;
    int files_ = 0;
};

} // namespace

// Before any load the table is empty and translate returns its argument unchanged, even the empty
// key, which no entry exists for yet.
TEST_F(LocalizationTest, NeverLoadedAnswersWithTheKey) {
    EXPECT_EQ(Localization::max_length, 1024u);
    EXPECT_TRUE(table.entries.empty());
    for (const char* key : {"PAGE_ABOUT", "", "anything else"}) {
        EXPECT_EQ(table.translate(key), key);
    }
}

// The file mixes every shape the reader meets: a comment before the root, attributes, a repeated
// id, a missing id, empty and self-closed entries, mixed content, CDATA, character references,
// nested and differently cased elements, and processing instructions.
TEST_F(LocalizationTest, ReadsEntriesAsTheToolkitGivesThem) {
    ASSERT_TRUE(load(std::string(kHeader) +
                     "<!-- before the root -->\n"
                     "<locale lang=\"en\" version=\"2\">\n"
                     "  <entry id=\"TEXT_COPY\">first</entry>\n"
                     "  <entry id=\"TEXT_COPY\">second</entry>\n"
                     "  <entry>without id</entry>\n"
                     "  <entry id=\"EMPTY\"></entry>\n"
                     "  <entry id=\"CLOSED\"/>\n"
                     "  <entry id=\"PADDED\">  two spaces  </entry>\n"
                     "  <entry id=\"SPLIT_BY_COMMENT\">before<!-- note -->after</entry>\n"
                     "  <entry id=\"SPLIT_BY_ELEMENT\">head<b>bold</b>tail</entry>\n"
                     "  <entry id=\"CDATA\"><![CDATA[<b>&amp;</b>]]></entry>\n"
                     "  <entry id=\"ESCAPED\">a &lt; b &amp; c &#x263A;</entry>\n"
                     "  <entry id=\"LINES\">line 1\nline 2</entry>\n"
                     "  <entry id=\"UNICODE\">Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE2\x98\x83</entry>\n"
                     "  <entry id=\"ATTRIBUTES\" lang=\"de\">attributes</entry>\n"
                     "  free text between entries\n"
                     "  <group><entry id=\"NESTED\">nested</entry></group>\n"
                     "  <Entry id=\"CAPITAL\">capital</Entry>\n"
                     "  <?processing instruction?>\n"
                     "  <?entry named like an entry?>\n"
                     "</locale>\n"));

    struct Case {
        wxString key;
        wxString text;
    };
    // Where no entry was stored, translate returns the key itself, so "NESTED", "CAPITAL" and
    // "text_copy" expect their own names.
    const std::vector<Case> cases = {
        {"TEXT_COPY", "second"},  // the later entry wins
        {"", "without id"},       // no id: stored under the empty key
        {"EMPTY", ""},            // found, and empty: not the key
        {"CLOSED", ""},
        {"PADDED", "  two spaces  "},
        {"SPLIT_BY_COMMENT", "before"},  // only the first run of text
        {"SPLIT_BY_ELEMENT", "head"},
        {"CDATA", "<b>&amp;</b>"},
        {"ESCAPED", utf8("a < b & c \xE2\x98\xBA")},
        {"LINES", "line 1\nline 2"},
        {"UNICODE", utf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE2\x98\x83")},
        {"ATTRIBUTES", "attributes"},
        {"NESTED", "NESTED"},  // below a child of the root: not read
        {"CAPITAL", "CAPITAL"},
        {"text_copy", "text_copy"},  // keys are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.utf8_string());
        EXPECT_EQ(table.translate(c.key), c.text);
    }
    // Twelve distinct ids among the direct `entry` children; the second TEXT_COPY replaces the
    // first instead of adding a thirteenth entry.
    EXPECT_EQ(table.entries.size(), 12u);
    EXPECT_FALSE(log.hasError());
}

// After one good load, each bad file below must fail and leave the single PAGE_ABOUT entry in
// place.
TEST_F(LocalizationTest, RefusedFileKeepsTheTable) {
    ASSERT_TRUE(load(document("<entry id=\"PAGE_ABOUT\">About</entry>\n")));

    struct Case {
        const char* name;
        std::string xml;
    };
    // The root name is compared case-sensitively; missing, wrong, unclosed or malformed roots, an
    // empty file and plain key=value text are all refused.
    const std::vector<Case> cases = {
        {"root Locale", kHeader + std::string("<Locale><entry id=\"PAGE_ABOUT\">x</entry></Locale>")},
        {"root LOCALE", kHeader + std::string("<LOCALE><entry id=\"PAGE_ABOUT\">x</entry></LOCALE>")},
        {"other root", kHeader + std::string("<strings><entry id=\"PAGE_ABOUT\">x</entry></strings>")},
        {"entries without a root", std::string("<entry id=\"PAGE_ABOUT\">x</entry>")},
        {"not well-formed", kHeader + std::string("<locale><entry id=\"PAGE_ABOUT\">x</locale>")},
        {"unclosed root", kHeader + std::string("<locale><entry id=\"PAGE_ABOUT\">x</entry>")},
        {"empty file", std::string()},
        {"not XML", std::string("PAGE_ABOUT=x\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.xml));
        EXPECT_EQ(table.translate("PAGE_ABOUT"), "About");
        EXPECT_EQ(table.entries.size(), 1u);
    }

    TempDir dir;
    // A missing file and a folder given as the file path both fail to load as well.
    for (const fs::path& path : {dir / "missing.xml", dir.path()}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(table.load_file(wxString(path.string())));
        EXPECT_EQ(table.translate("PAGE_ABOUT"), "About");
    }
}

TEST_F(LocalizationTest, SuccessfulLoadReplacesTheTable) {
    ASSERT_TRUE(load(document("<entry id=\"A\">a</entry><entry id=\"B\">b</entry>\n")));
    ASSERT_TRUE(load(document("<entry id=\"B\">new b</entry>\n")));
    // A successful load replaces the table instead of merging into it, so A, present only in the
    // first file, falls back to its key.
    EXPECT_EQ(table.translate("A"), "A");
    EXPECT_EQ(table.translate("B"), "new b");

    // A file without entries loads, and leaves the table empty.
    ASSERT_TRUE(load(document("<!-- nothing here -->\n<other id=\"B\">b</other>\n")));
    // The root's only child is an `other` element, so nothing is stored and B again answers with
    // its key.
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(table.translate("B"), "B");
    // A self-closed root still counts as a valid, empty file.
    ASSERT_TRUE(load(kHeader + std::string("<locale/>")));
    EXPECT_TRUE(table.entries.empty());
}

TEST_F(LocalizationTest, TranslationIsCutTo1024Characters) {
    // Counted in characters, not bytes: "é" is two bytes in the file.
    for (const char* unit : {"x", "\xC3\xA9"}) {
        // 1023 and 1024 come back whole; 1025 and 5000 are cut to 1024 characters.
        for (const std::size_t length : {1u, 1023u, 1024u, 1025u, 5000u}) {
            SCOPED_TRACE(std::string(unit) + " x " + std::to_string(length));
            std::string text;
            for (std::size_t i = 0; i < length; ++i) {
                text += unit;
            }
            ASSERT_TRUE(load(document("<entry id=\"LONG\">" + text + "</entry>\n")));
            // Stored whole; only the lookup is cut.
            EXPECT_EQ(table.entries.at("LONG").length(), length);
            const wxString got = table.translate("LONG");
            // For 5000 copies of "é" the file holds 10000 bytes and the table 5000 characters, yet
            // translate returns exactly 1024 characters.
            EXPECT_EQ(got.length(), std::min<std::size_t>(length, 1024));
            EXPECT_EQ(got, wxString::FromUTF8(text).Left(1024));
        }
    }
}
