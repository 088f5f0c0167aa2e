// Loading a language file. The first byte of an input chooses its form:
//
//   even: the rest is the file's content as it is;
//   odd:  the rest is a list of records separated by zero bytes, alternately
//         a key and a text; each pair becomes one element of a well-formed
//         document that this target writes, escaping what XML needs, so the
//         table that loads must hold exactly the entries written.
#include "fuzz/FuzzSupport.h"
#include "ui/Localization.h"

#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <map>
#include <string>

using namespace fuzzsupport;

namespace {

// Keeps the toolkit's log messages (the XML reader reports every parse
// error) out of the fuzzer's output, counting the errors.
class CountingLog : public wxLog {
public:
    int errors = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Error) {
            ++errors;
        }
    }
};

CountingLog* g_log = nullptr;

// ---- the well-formed form ----------------------------------------------------------

// One input byte as one character: printable ASCII as itself (the XML
// specials included), tab, line feed and carriage return as themselves, the
// other control bytes as characters that XML can hold, and the upper half
// spread over the Basic Multilingual Plane, with one beyond it.
char32_t characterOf(std::uint8_t b) {
    if (b >= 0x20 && b < 0x7F) {
        return b;
    }
    if (b == '\t' || b == '\n' || b == '\r') {
        return b;
    }
    if (b < 0x80) {
        return 0x2400 + b; // the control pictures
    }
    if (b == 0xFF) {
        return 0x1F600;
    }
    return 0x80 + (b - 0x80) * 0x101; // below the surrogates
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Escaped so that the parser gives back exactly `text`: character references
// for the white space that XML would otherwise normalise.
std::string escaped(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: appendUtf8(out, c);
        }
    }
    return out;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        appendUtf8(out, c);
    }
    return out;
}

wxString toWx(const std::u32string& text) { return wxString::FromUTF8(utf8(text)); }

bool isWhite(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What an entry must load as. The toolkit drops a text node of white space
// alone (its default load flags), and the XML reader hands the text over in
// pieces (at line ends, references and its own buffer ends), so white space
// at the start of a text may be lost piece by piece: an entry loads as its
// text with some leading white space removed. A CDATA section is kept whole.
struct ExpectedText {
    std::u32string text;
    bool exact = false;

    bool matches(const wxString& got) const {
        const wxString whole = toWx(text);
        if (exact || text.empty() || !isWhite(text[0])) {
            return got == whole;
        }
        if (got.length() > whole.length() || !whole.EndsWith(got)) {
            return false;
        }
        const std::u32string dropped = text.substr(0, text.size() - got.length());
        return std::all_of(dropped.begin(), dropped.end(), isWhite);
    }
};
using ExpectedTable = std::map<wxString, ExpectedText>;

// Builds the document and the table it must load into.
std::string buildDocument(const std::uint8_t* data, std::size_t size, ExpectedTable& expected) {
    std::vector<std::u32string> records(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            records.emplace_back();
        } else {
            records.back() += characterOf(data[i]);
        }
    }

    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<locale version=\"1\">\n";
    for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
        std::u32string key = records[i];
        const std::u32string& text = records[i + 1];
        // The key's first character picks the element's shape; it is not
        // part of the key.
        const unsigned shape = key.empty() ? 0 : static_cast<unsigned>(key[0] % 6);
        if (!key.empty()) {
            key.erase(0, 1);
        }
        const ExpectedText loaded{text, false};
        const bool cdataFits = text.find(U"]]>") == std::u32string::npos && text.find(U'\r') == std::u32string::npos;
        switch (shape) {
        case 0:
            doc += "  <entry id=\"" + escaped(key) + "\">" + escaped(text) + "</entry>\n";
            expected[toWx(key)] = loaded;
            break;
        case 1: // no id: the empty key
            doc += "  <entry>" + escaped(text) + "</entry>\n";
            expected[wxString()] = loaded;
            break;
        case 2: // CDATA keeps white space as it is
            if (cdataFits && !text.empty()) {
                doc += "  <entry id=\"" + escaped(key) + "\"><![CDATA[" + utf8(text) + "]]></entry>\n";
                expected[toWx(key)] = ExpectedText{text, true};
            } else {
                doc += "  <entry id=\"" + escaped(key) + "\">" + escaped(text) + "</entry>\n";
                expected[toWx(key)] = loaded;
            }
            break;
        case 3: // another element: skipped
            doc += "  <item id=\"" + escaped(key) + "\">" + escaped(text) + "</item>\n";
            break;
        case 4: // an entry below the root's children: skipped
            doc += "  <group><entry id=\"" + escaped(key) + "\">" + escaped(text) + "</entry></group>\n";
            break;
        default: // other attributes, a comment and a processing instruction around it
            doc += "  <!-- " + std::to_string(i) + " --><entry lang=\"en\" id=\"" + escaped(key) + "\" n=\"" +
                   std::to_string(i) + "\">" + escaped(text) + "</entry><?note " + std::to_string(i) + "?>\n";
            expected[toWx(key)] = loaded;
            break;
        }
    }
    doc += "</locale>\n";
    return doc;
}

std::string show(const wxString& s) { return std::string(s.utf8_str()); }

void checkLookups(const Localization& table) {
    for (const auto& [key, text] : table.entries) {
        const wxString got = table.translate(key);
        const wxString want = text.length() > Localization::max_length ? text.Left(Localization::max_length) : text;
        FUZZ_CHECK(got == want, "lookup of '" + show(key) + "' gave '" + show(got) + "'");
    }
    const wxString absent = "KEY NOT IN ANY FILE";
    if (table.entries.count(absent) == 0) {
        FUZZ_CHECK(table.translate(absent) == absent, "a missing key does not translate to itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static wxInitializer toolkit(*argc, *argv);
    if (!toolkit.IsOk()) {
        std::abort();
    }
    g_log = new CountingLog;
    delete wxLog::SetActiveTarget(g_log);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    clearWorkDir();
    const auto path = workDir() / "language.xml";
    const wxString wxPath = wxString::FromUTF8(path.string());
    const bool structured = (data[0] & 1) != 0;

    ExpectedTable expected;
    if (structured) {
        const std::string doc = buildDocument(data + 1, size - 1, expected);
        writeFile(path, reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
    } else {
        writeFile(path, data + 1, size - 1);
    }

    // A table that already holds something, as after an earlier load.
    Localization table;
    table.entries["EARLIER"] = "kept unless the file loads";
    const auto earlier = table.entries;
    g_log->errors = 0;
    const bool loaded = table.load_file(wxPath);

    if (structured) {
        FUZZ_CHECK(loaded, "a well-formed document did not load");
        FUZZ_CHECK(g_log->errors == 0, "a well-formed document logged errors");
        FUZZ_CHECK(table.entries.size() == expected.size(), "the table holds " +
                                                                std::to_string(table.entries.size()) +
                                                                " entries, not the " +
                                                                std::to_string(expected.size()) + " written");
        for (const auto& [key, want] : expected) {
            const auto it = table.entries.find(key);
            FUZZ_CHECK(it != table.entries.end(), "the key '" + show(key) + "' is missing");
            FUZZ_CHECK(want.matches(it->second),
                       "'" + show(key) + "' loaded as '" + show(it->second) + "', written '" + utf8(want.text) + "'");
        }
    } else if (!loaded) {
        FUZZ_CHECK(table.entries == earlier, "a failed load changed the table");
    }
    checkLookups(table);

    // Loading the same file again gives the same table.
    Localization again;
    FUZZ_CHECK(again.load_file(wxPath) == loaded, "a second load disagrees");
    if (loaded) {
        FUZZ_CHECK(again.entries == table.entries, "a second load gives another table");
    }
    return 0;
}
