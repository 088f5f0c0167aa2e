// The hasher page: its controls, the choice of source, the digests of a text
// or a file in their fields, the gauge, what rests while a hash runs, a file
// that cannot be read, the text input's length limit, and digests wrapped
// without hyphens.

#include "tests/ui_window/RunTestSupport.h"

#include "ui/KeyRecord.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The rows of the page top to bottom: label key, the algorithm whose digest
// the row's field shows, and the digest's length in hexadecimal.
struct Row {
    const char* labelKey;
    const char* algorithm;
    size_t hexLength;
};
const Row kRows[] = {
    {"TEXT_SHA3", "SHA-3(512)", 128},       {"TEXT_SHA512", "SHA-512", 128},   {"TEXT_BLAKE2B", "BLAKE2b(512)", 128},
    {"TEXT_SKEIN", "Skein-512(512)", 128},  {"TEXT_MD5", "BLAKE2s(256)", 64},  {"TEXT_SHA256", "SHA-256", 64},
};

// What an output field shows: a one-line text field's value, or a label's
// text.
wxString shownIn(const wxControl& field) {
    if (const auto* oneLine = wxDynamicCast(&field, wxTextCtrl)) {
        return oneLine->GetValue();
    }
    return field.GetLabelText();
}

// The page's controls. The radio buttons and the algorithm labels keep no
// key and are no members of the frame: they are the page's radio buttons
// and its static texts without a key, in the order they were made (file
// before text; the labels in the rows' order).
struct HasherPage {
    explicit HasherPage(const EncryptFrame& frame) : page(uitest::page(frame, 1)) {
        const EncryptFrameTestPeer peer(frame);
        button = keyedChild<wxButton>(page, "BUTTON_OPEN_FILE");
        pathLabel = keyedChild<wxStaticText>(page, "S_BOX_PATH");
        input = keyedChild<wxTextCtrl>(page, "TOOLTIP_TEXT_LEN");
        gauge = peer.hashGauge();
        const std::vector<wxRadioButton*> radios = childrenOf<wxRadioButton>(page);
        fileRadio = nth(radios, 0);
        textRadio = nth(radios, 1);
        fields = peer.digestFields();
        labels = keylessChildren<wxStaticText>(page);
    }

    std::vector<wxString> values() const {
        std::vector<wxString> shown;
        for (const wxControl* field : fields) {
            shown.push_back(shownIn(*field));
        }
        return shown;
    }

    // The controls that start a hash or change its source.
    std::vector<wxWindow*> starters() const { return {button, fileRadio, textRadio}; }

    wxWindow* page;
    wxButton* button;
    wxStaticText* pathLabel;
    wxTextCtrl* input;
    wxGauge* gauge;
    wxRadioButton* fileRadio;
    wxRadioButton* textRadio;
    std::vector<wxControl*> fields;    // in the order of kRows
    std::vector<wxStaticText*> labels; // the algorithms' labels, likewise; the four long fields after them
};

// Clicks a radio button as the user does, through the native widget: the
// toolkit then sends its event only when the button becomes selected.
void select(wxRadioButton* radio) {
    gtk_button_clicked(GTK_BUTTON(radio->GetHandle()));
    settle([] { return false; }, 0.05);
}

using Digests = std::map<std::string, std::string>; // algorithm -> upper-case hex

// SHA-3, SHA-2 and BLAKE2 digests of `bytes` from Python's hashlib.
Digests pythonDigests(const std::string& bytes) {
    const std::string script =
        "import hashlib,sys\n"
        "d=bytes.fromhex(sys.argv[1])\n"
        "for n,h in (('SHA-3(512)',hashlib.sha3_512),('SHA-512',hashlib.sha512),('SHA-256',hashlib.sha256),"
        "('BLAKE2b(512)',lambda x:hashlib.blake2b(x,digest_size=64)),"
        "('BLAKE2s(256)',lambda x:hashlib.blake2s(x,digest_size=32))):\n"
        " print(n,h(d).hexdigest().upper())\n";
    const std::string command = "python3 -c \"" + script + "\" '" +
                                Botan::hex_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) +
                                "'";
    Digests digests;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::istringstream words(line);
            std::string name;
            std::string digest;
            words >> name >> digest;
            digests[name] = digest;
        }
        ::pclose(pipe);
    }
    return digests;
}

class HasherPageTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        hasher = std::make_unique<HasherPage>(*frame);
        ASSERT_NE(hasher->button, nullptr);
        ASSERT_NE(hasher->textRadio, nullptr);
        ASSERT_EQ(std::count(hasher->fields.begin(), hasher->fields.end(), nullptr), 0);
    }

    // Clicks the action button and runs the toolkit's events until the hash
    // has ended.
    bool runHash() {
        click(hasher->button);
        return settle([&] { return hasher->button->IsThisEnabled() && ui->encryptButton->IsThisEnabled(); }, 60);
    }
    void hashFile(const fs::path& path) { wxTEST_DIALOG(EXPECT_TRUE(runHash()), ChooseFiles({path})); }
    void hashText(const wxString& text) {
        if (!hasher->textRadio->GetValue()) {
            select(hasher->textRadio);
        }
        hasher->input->SetValue(text);
        EXPECT_TRUE(runHash());
    }

    wxString pathText(const fs::path& path) const {
        return text("C_MBOX_PATH") + wxString(path.c_str(), *wxConvFileName);
    }

    std::unique_ptr<HasherPage> hasher;
};

TEST_F(HasherPageTest, BuildsItsControlsInFileMode) {
    // Kind, position, size (none: the toolkit's or the text's), and the key
    // kept for relabelling (none: no record).
    struct Control {
        const wxClassInfo* kind;
        wxPoint at;
        wxSize size;
        const char* key;
    };
    const wxSize textSized(-1, -1);
    const std::vector<Control> expected = {
        {wxCLASSINFO(wxStaticBox), {670, 360}, {120, 90}, "S_BOX_HASH_FROM"},
        {wxCLASSINFO(wxButton), {0, 405}, {170, 45}, "BUTTON_OPEN_FILE"},
        {wxCLASSINFO(wxStaticText), {5, 15}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 60}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 105}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 150}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 195}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 220}, textSized, nullptr},
        {wxCLASSINFO(wxStaticText), {5, 260}, textSized, "S_BOX_TEXT"},
        {wxCLASSINFO(wxStaticText), {5, 345}, textSized, "S_BOX_PATH"},
        {wxCLASSINFO(wxStaticText), {60, 15}, {730, 40}, nullptr},
        {wxCLASSINFO(wxStaticText), {60, 60}, {730, 40}, nullptr},
        {wxCLASSINFO(wxStaticText), {60, 105}, {730, 40}, nullptr},
        {wxCLASSINFO(wxStaticText), {60, 150}, {730, 40}, nullptr},
        {wxCLASSINFO(wxTextCtrl), {60, 195}, {730, 20}, nullptr},
        {wxCLASSINFO(wxTextCtrl), {60, 220}, {730, 20}, nullptr},
        {wxCLASSINFO(wxTextCtrl), {60, 260}, {730, 80}, "TOOLTIP_TEXT_LEN"},
        {wxCLASSINFO(wxGauge), {0, 455}, {790, 25}, nullptr},
        {wxCLASSINFO(wxRadioButton), {680, 385}, textSized, nullptr},
        {wxCLASSINFO(wxRadioButton), {680, 420}, textSized, nullptr},
    };
    const wxWindowList& children = hasher->page->GetChildren();
    ASSERT_EQ(children.size(), expected.size());
    size_t i = 0;
    for (const wxWindow* child : children) {
        const Control& want = expected[i++];
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(child->GetClassInfo(), want.kind) << child->GetClassInfo()->GetClassName();
        EXPECT_EQ(child->GetPosition(), want.at);
        if (want.size != textSized) {
            EXPECT_EQ(child->GetSize(), want.size);
        }
        const KeyRecord* record = keyRecordOf(*child);
        const std::vector<wxString> keys = record == nullptr ? std::vector<wxString>() : record->keys;
        EXPECT_EQ(keys, want.key == nullptr ? std::vector<wxString>() : std::vector<wxString>{want.key});
    }

    // The labels beside the fields, and the fields: read-only, yet enabled
    // and selectable so that a digest can be copied; the four long ones
    // wrap onto their second line, the two short ones keep to one.
    for (size_t r = 0; r < std::size(kRows); ++r) {
        SCOPED_TRACE(kRows[r].labelKey);
        const auto* label = nth(hasher->labels, r);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetLabelText(), text(kRows[r].labelKey));
        EXPECT_LE(label->GetPosition().x + label->GetSize().x, 60) << "the label reaches into its field";
        wxControl* field = hasher->fields[r];
        EXPECT_TRUE(field->IsThisEnabled());
        EXPECT_EQ(shownIn(*field), "");
        if (kRows[r].hexLength == 128) {
            GtkWidget* widget = field->GetHandle();
            ASSERT_TRUE(GTK_IS_LABEL(widget));
            EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(widget)));
            EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(widget)));
        } else {
            auto* oneLine = wxDynamicCast(field, wxTextCtrl);
            ASSERT_NE(oneLine, nullptr);
            EXPECT_FALSE(oneLine->IsEditable());
            EXPECT_FALSE(oneLine->IsMultiLine());
        }
    }

    EXPECT_TRUE(hasher->fileRadio->GetValue());
    EXPECT_FALSE(hasher->textRadio->GetValue());
    EXPECT_TRUE(hasher->fileRadio->HasFlag(wxRB_GROUP));
    EXPECT_EQ(hasher->fileRadio->GetLabel(), text("RADIO_FILE"));
    EXPECT_EQ(hasher->textRadio->GetLabel(), text("RADIO_TEXT"));
    EXPECT_FALSE(hasher->input->IsThisEnabled());
    EXPECT_TRUE(hasher->input->IsMultiLine());
    EXPECT_EQ(hasher->input->GetToolTipText(), text("TOOLTIP_TEXT_LEN"));
    EXPECT_EQ(hasher->button->GetLabel(), text("BUTTON_OPEN_FILE"));
    EXPECT_TRUE(hasher->button->GetBitmap().IsOk());
    EXPECT_EQ(hasher->pathLabel->GetLabelText(), text("S_BOX_PATH"));
    EXPECT_EQ(hasher->gauge->GetRange(), 100);
    EXPECT_EQ(hasher->gauge->GetValue(), 0);
}

// Each field shows the digest of its own row's algorithm, in upper case, of
// the text's UTF-8 bytes or of the file's bytes.
TEST_F(HasherPageTest, ShowsTheDigestsOfTextsAndFilesInTheirRows) {
    // Skein-512 has no value from Python; for the files it is the library's
    // known answers, for the texts the library itself on the expected bytes.
    struct Case {
        const char* what;
        bool fromFile;
        wxString text;     // typed, for a text
        std::string bytes; // what must be hashed; the file's content
        const char* skein;
    };
    const wxString longText = wxString(wxUniChar(0xFC), 2048) + wxString('x', 2048);
    const std::vector<Case> cases = {
        {"an empty file", true, "", "", "BC5B4C50925519C290CC634277AE3D6257212395CBA733BBAD37A4AF0FA06AF4"
                                        "1FCA7903D06564FEA7A2D3730DBDB80C1F85562DFCC070334EA4D1D9E72CBA7A"},
        {"a small file", true, "", std::string("\x5B\xE4\x3C\x90\xF2\x29\x02\xE4\xFE\x8E\xD2\xD3"),
         "DE15A598296A36B058F59DFA688C15F8A92433710345FD18AA3BB90A38AD9565"
         "01ECFCA1B70B00EA0A567B915D4CF6446402AC1E8BF5FE621D2E7F6114094D9F"},
        {"one line break", false, "\n", "\n", nullptr},
        {"e with acute accent", false, wxString(wxUniChar(0xE9)), "\xC3\xA9", nullptr},
        {"4096 characters", false, longText, std::string(longText.utf8_str().data()), nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Digests expected = pythonDigests(c.bytes);
        ASSERT_EQ(expected.size(), 5u) << "python3 with hashlib is needed";
        if (c.skein != nullptr) {
            expected["Skein-512(512)"] = c.skein;
        } else {
            auto skein = Botan::HashFunction::create_or_throw("Skein-512(512)");
            skein->update(c.bytes);
            expected["Skein-512(512)"] = Botan::hex_encode(skein->final(), true);
        }

        if (c.fromFile) {
            const fs::path file = work / "input.bin";
            testsupport::writeFile(file, c.bytes);
            hashFile(file);
        } else {
            hashText(c.text);
            EXPECT_EQ(hasher->input->GetValue(), c.text) << "the text stays";
        }
        for (size_t r = 0; r < std::size(kRows); ++r) {
            SCOPED_TRACE(kRows[r].algorithm);
            const wxString shown = shownIn(*hasher->fields[r]);
            EXPECT_EQ(shown.length(), kRows[r].hexLength);
            EXPECT_EQ(shown, expected[kRows[r].algorithm]);
        }
        EXPECT_EQ(hasher->gauge->GetRange(), 6);
        EXPECT_EQ(hasher->gauge->GetValue(), 6);
    }
}

TEST_F(HasherPageTest, SwitchingTheSourceEmptiesTheFieldsAndTheInput) {
    hashText("abc");
    ASSERT_NE(shownIn(*hasher->fields[0]), "");

    select(hasher->fileRadio);
    EXPECT_EQ(hasher->values(), std::vector<wxString>(6));
    EXPECT_EQ(hasher->input->GetValue(), "");
    EXPECT_FALSE(hasher->input->IsThisEnabled());
    EXPECT_EQ(hasher->button->GetLabel(), text("C_MBOX_OPEN_FILE"));
    EXPECT_EQ(hasher->pathLabel->GetLabelText(), text("C_MBOX_PATH"));
    // The switch leaves the gauge as the last run left it.
    EXPECT_EQ(hasher->gauge->GetValue(), 6);

    const fs::path file = work / "some.txt";
    testsupport::writeFile(file, std::string("some"));
    hashFile(file);
    ASSERT_EQ(hasher->pathLabel->GetLabelText(), pathText(file));
    select(hasher->textRadio);
    EXPECT_EQ(hasher->values(), std::vector<wxString>(6));
    EXPECT_TRUE(hasher->input->IsThisEnabled());
    EXPECT_EQ(hasher->button->GetLabel(), text("BUTTON_HASH_TEXT"));
    EXPECT_EQ(hasher->pathLabel->GetLabelText(), text("C_MBOX_PATH"));

    // Clicking the button that is selected already changes nothing: the
    // typed text stays.
    hasher->input->SetValue("typed");
    select(hasher->textRadio);
    EXPECT_EQ(hasher->input->GetValue(), "typed");
    EXPECT_EQ(hasher->button->GetLabel(), text("BUTTON_HASH_TEXT"));
}

TEST_F(HasherPageTest, ACancelledDialogOrAnEmptyTextChangesNothingButTheGauge) {
    const fs::path file = work / "kept.txt";
    testsupport::writeFile(file, std::string("kept"));
    hashFile(file);
    const std::vector<wxString> before = hasher->values();
    ASSERT_NE(before[0], "");

    wxTEST_DIALOG(EXPECT_TRUE(runHash()), ChooseFiles({}, wxID_CANCEL));
    EXPECT_EQ(hasher->values(), before);
    EXPECT_EQ(hasher->pathLabel->GetLabelText(), pathText(file));
    EXPECT_EQ(hasher->gauge->GetValue(), 0);

    hashText("abc");
    const std::vector<wxString> ofText = hasher->values();
    hasher->input->SetValue("");
    EXPECT_TRUE(runHash());
    EXPECT_EQ(hasher->values(), ofText);
    EXPECT_EQ(hasher->gauge->GetValue(), 0);
}

// A chosen file that cannot be opened (a FIFO, which is never waited on) or
// read (this process's memory image) is reported by its path. The fields
// show no digest, not even the last file's under the new path, and the
// gauge stays empty.
TEST_F(HasherPageTest, AFileThatCannotBeReadIsReportedAndShowsNoDigest) {
    const fs::path pipe = work / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path file;
        const char* textKey;
    };
    const std::vector<Case> cases = {
        {pipe, "C_MBOX_UNABLE_OPEN_FILE"},
        {"/proc/self/mem", "C_MBOX_UNABLE_READ_FILE"},
    };
    const fs::path kept = work / "kept.txt";
    testsupport::writeFile(kept, std::string("kept"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        hashFile(kept);
        ASSERT_NE(hasher->values(), std::vector<wxString>(6));

        const testsupport::StderrCapture err;
        wxTEST_DIALOG(EXPECT_TRUE(runHash()), ChooseFiles({c.file}),
                      ExpectMessage(text(c.textKey) + ": " + wxString(c.file.c_str(), *wxConvFileName),
                                    text("C_MBOX_FILE"), wxOK | wxICON_ERROR));
        EXPECT_EQ(hasher->values(), std::vector<wxString>(6));
        EXPECT_EQ(hasher->gauge->GetValue(), 0);
        EXPECT_EQ(hasher->pathLabel->GetLabelText(), pathText(c.file));
        EXPECT_EQ(err.text(), "");
        for (const wxWindow* starter : hasher->starters()) {
            EXPECT_TRUE(starter->IsThisEnabled()) << "the page is ready for the next hash";
        }
    }
}

TEST_F(HasherPageTest, ThePathLabelShowsAnAmpersandAsItself) {
    const fs::path folder = work / "Tom & Jerry";
    fs::create_directories(folder);
    const fs::path file = folder / "a&b.txt";
    testsupport::writeFile(file, std::string("x"));
    hashFile(file);
    EXPECT_EQ(hasher->pathLabel->GetLabelText(), pathText(file));
    // Set as plain text: the label's markup escapes each ampersand.
    wxString escaped = pathText(file);
    escaped.Replace("&", "&&");
    EXPECT_EQ(hasher->pathLabel->GetLabel(), escaped);
}

// While a hash runs, its button and the source buttons are disabled, so
// that the fields it fills belong to the source the page shows; a click
// that comes meanwhile starts nothing (one dialog only). However the hash
// ends, they are enabled again.
TEST_F(HasherPageTest, TheSourceAndTheButtonRestWhileAHashRuns) {
    const fs::path file = work / "one.txt";
    testsupport::writeFile(file, std::string("one"));
    const auto startAndCheck = [&] {
        click(hasher->button);
        for (const wxWindow* starter : hasher->starters()) {
            EXPECT_FALSE(starter->IsThisEnabled());
        }
        EXPECT_TRUE(hasher->page->IsEnabled()) << "the rest of the page stays usable";
        EXPECT_TRUE(runHash()); // which clicks the button once more meanwhile
        for (const wxWindow* starter : hasher->starters()) {
            EXPECT_TRUE(starter->IsThisEnabled());
        }
    };
    {
        SCOPED_TRACE("a file hashed");
        wxTEST_DIALOG(startAndCheck(), ChooseFiles({file}));
        EXPECT_EQ(hasher->gauge->GetValue(), 6);
    }
    {
        SCOPED_TRACE("the dialog cancelled");
        wxTEST_DIALOG(startAndCheck(), ChooseFiles({}, wxID_CANCEL));
    }
    {
        SCOPED_TRACE("a text hashed");
        select(hasher->textRadio);
        hasher->input->SetValue("abc");
        startAndCheck();
        EXPECT_TRUE(hasher->textRadio->GetValue());
        EXPECT_EQ(hasher->gauge->GetValue(), 6);
    }
}

// The native field has no length limit of its own: what a paste brings
// beyond 4096 characters is cut from the end of what it inserted.
TEST_F(HasherPageTest, TheTextInputKeepsTo4096Characters) {
    select(hasher->textRadio);
    hasher->input->SetValue(wxString('a', 4000));
    hasher->input->SetInsertionPoint(10);

    GtkWidget* view = gtk_bin_get_child(GTK_BIN(hasher->input->GetHandle()));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    const std::string pasted(200, 'b');
    gtk_text_buffer_insert_interactive_at_cursor(buffer, pasted.c_str(), -1, TRUE);
    settle([] { return false; }, 0.05);
    EXPECT_EQ(hasher->input->GetValue(), wxString('a', 10) + wxString('b', 96) + wxString('a', 3990));
    EXPECT_EQ(hasher->input->GetInsertionPoint(), 106);

    // Characters, not bytes, count.
    hasher->input->SetValue(wxString(wxUniChar(0xE9), 5000));
    settle([] { return false; }, 0.05);
    EXPECT_EQ(hasher->input->GetValue(), wxString(wxUniChar(0xE9), 4096));
}

// The places where the text layout adds a hyphen at the end of a line.
int addedHyphens(PangoLayout* layout) {
    int hyphens = 0;
    for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
        for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run != nullptr; run = run->next) {
            const auto* glyphs = static_cast<const PangoGlyphItem*>(run->data);
            if ((glyphs->item->analysis.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN) != 0) {
                ++hyphens;
            }
        }
    }
    return hyphens;
}

class ShownHasherPageTest : public ShownFrameTest {};

// A 512-bit digest wraps onto the second line of its field between two
// characters, where the text layout would add a hyphen after a letter: in a
// digest of letters only, there is a letter before every break.
TEST_F(ShownHasherPageTest, ALongDigestWrapsWithoutAHyphen) {
    ASSERT_TRUE(showPage(*frame, 1));
    const std::vector<wxControl*> fields = EncryptFrameTestPeer(*frame).digestFields();
    for (size_t r = 0; r < std::size(kRows); ++r) {
        if (kRows[r].hexLength != 128) {
            continue;
        }
        SCOPED_TRACE(kRows[r].labelKey);
        fields[r]->SetLabelText(wxString('F', kRows[r].hexLength));
        settle([] { return false; }, 0.1);
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(fields[r]->GetHandle()));
        EXPECT_EQ(pango_layout_get_line_count(layout), 2);
        EXPECT_EQ(addedHyphens(layout), 0);
        EXPECT_TRUE(textFits(*fields[r]));
    }
}

} // namespace
