// The About page as built, its credit link, and switching the language:
// relabelling the window from a language file with other texts, and a
// language file that does not load.

#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptFrame.h"
#include "ui/KeyRecord.h"
#include "ui/Localization.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/notebook.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xml/xml.h>

#include <map>
#include <string>
#include <vector>

using namespace uitest;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// The credit link's expected colours: blue normally and before a click, red once visited, green
// under the pointer.
const wxColour kBlue(0, 0, 255);
const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 255, 0);

// Every window below `window`, depth first.
void collect(wxWindow* window, std::vector<wxWindow*>& all) {
    // Parents come before their children, and `window` itself is not added, so calling this on the
    // frame collects every window except the frame.
    for (wxWindow* child : window->GetChildren()) {
        all.push_back(child);
        collect(child, all);
    }
}

// What a window shows: its text (a field's value) and its tool tip.
struct Shown {
    // `text` holds a text field's value, or the label for any other window.
    wxString text;
    wxString tooltip;
    bool operator==(const Shown& o) const { return text == o.text && tooltip == o.tooltip; }
};

Shown shownBy(const wxWindow& window) {
    const auto* field = dynamic_cast<const wxTextCtrl*>(&window);
    return {field != nullptr ? field->GetValue() : window.GetLabel(), window.GetToolTipText()};
}

// Whether a language change gives `window` the text of its key.
bool relabelled(const wxWindow& window) {
    // The casts also accept subclasses of wxButton and wxStaticText. Keyed static boxes, check
    // boxes and radio buttons do not match, and the tests expect those to keep their text.
    return keyRecordOf(window) != nullptr &&
           (dynamic_cast<const wxButton*>(&window) != nullptr || dynamic_cast<const wxStaticText*>(&window) != nullptr);
}

// Writes a language file with every key of `texts` and the text `mark`
// followed by the key.
void writeMarkedLanguage(const fs::path& path, const Localization& texts, const wxString& mark) {
    // Ownership passes to `document` through `SetRoot`, and each node made with a parent belongs
    // to that parent, so nothing here is deleted by hand.
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "locale");
    for (const auto& [key, text] : texts.entries) {
        auto* entry = new wxXmlNode(root, wxXML_ELEMENT_NODE, "entry");
        entry->AddAttribute("id", key);
        // Each entry's text is `mark` followed by its own key; for example PASS_LEN becomes `mark`
        // + "PASS_LEN". That way every text differs from the shipped one and shows which key it
        // came from.
        new wxXmlNode(entry, wxXML_TEXT_NODE, wxString(), mark + key);
    }
    wxXmlDocument document;
    document.SetRoot(root);
    ASSERT_TRUE(document.Save(path.string()));
}

// `SetSelection` sends no event, so the event a user's choice would send is built here with the
// item's index and string.
void chooseLanguage(wxChoice* choice, int item) {
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(item);
    event.SetString(choice->GetString(item));
    // Choosing item 0 again, while it is already selected, is enough for the frame to reload the
    // language file. The tests below rely on this to switch to the marked file.
    choice->ProcessWindowEvent(event);
}

class AboutPageTest : public ::testing::Test {
protected:
    // The frame is built directly, not through the app's start. The `folder` member already exists
    // at this point, so the relative path below and the frame's own loading both read the copied
    // files.
    void SetUp() override {
        frame = new EncryptFrame("Quorvane v. 1.0.0");
        ASSERT_TRUE(shipped.load_file("files/languages/en.xml"));
        // Pages are 0 encryption, 1 hasher, 2 password generator, 3 About, as the tests below use
        // them.
        about = page(*frame, 3);
        ASSERT_NE(about, nullptr);
        languages = EncryptFrameTestPeer(*frame).languageChoice();
        link = only(childrenOf<wxGenericHyperlinkCtrl>(about));
        // Both the language choice and the single credit link must exist, or every test using them
        // stops here.
        ASSERT_TRUE(languages && link);
    }
    void TearDown() override { destroyWindow(frame); }

    // The copy's English file: the one the frame loads when a language is chosen, and the one the
    // switching tests overwrite or break.
    fs::path languageFile() const { return folder.files() / "languages" / "en.xml"; }

    // The map is keyed by window pointer, so snapshots taken before and after a change compare the
    // same objects. `before.at` throws for a window missing from the earlier snapshot, so the
    // change under test must create no windows.
    std::map<const wxWindow*, Shown> everythingShown() const {
        std::vector<wxWindow*> all;
        collect(frame, all);
        std::map<const wxWindow*, Shown> shown;
        for (const wxWindow* window : all) {
            shown[window] = shownBy(*window);
        }
        return shown;
    }

    std::vector<wxString> pageTitles() const {
        // As in `page()`, the frame's first child is taken to be the notebook.
        auto* book = dynamic_cast<wxNotebook*>(frame->GetChildren().GetFirst()->GetData());
        std::vector<wxString> titles;
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            titles.push_back(book->GetPageText(i));
        }
        return titles;
    }

    AppFolder folder;
    CapturedLog log;
    Localization shipped;
    EncryptFrame* frame = nullptr;
    wxWindow* about = nullptr;
    wxChoice* languages = nullptr;
    wxGenericHyperlinkCtrl* link = nullptr;
};

// ---- As built ------------------------------------------------------------------

TEST_F(AboutPageTest, ControlsMatchTheLayoutInCreationOrder) {
    // A keyed About text: a centred static text showing the shipped translation, with that one key
    // as its record.
    const auto keyed = [&](const char* key, wxPoint at, wxSize size) {
        return ControlSpec{wxCLASSINFO(wxStaticText), at, size, wxALIGN_CENTRE, shipped.translate(key), {key}};
    };
    // Specs are listed in creation order, the order `expectControls` walks the children.
    expectControls(*about, {
        {wxCLASSINFO(wxStaticBitmap), {0, 0}, {320, 480}},
        {wxCLASSINFO(wxStaticBitmap), {520, 5}, {94, 94}},
        {wxCLASSINFO(wxStaticBox), {325, 110}, {465, 370}, 0, wxString()},
        {wxCLASSINFO(wxGenericHyperlinkCtrl), {380, 460}, wxDefaultSize, 0x200009, "Quorvane"},
        keyed("ABOUT_LOGO", {415, 130}, {300, 40}),
        keyed("ABOUT_LIBS", {415, 200}, {300, 50}),
        {wxCLASSINFO(wxStaticText), {330, 460}, {50, 20}, wxST_NO_AUTORESIZE, "Icons by:"},
        {wxCLASSINFO(wxChoice), {660, 450}, {125, 30}},
    });
    // The logo and the small logo.
    const std::vector<wxStaticBitmap*> images = childrenOf<wxStaticBitmap>(about);
    for (const size_t n : {0, 1}) {
        auto* image = nth(images, n);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->GetBitmap().IsOk());
        // A bitmap as large as its control is shown unscaled.
        EXPECT_EQ(image->GetBitmap().GetSize(), image->GetSize());
    }
    // Only the English file ships, so the choice holds a single entry, already selected.
    EXPECT_EQ(languages->GetCount(), 1u);
    EXPECT_EQ(languages->GetString(0), "English");
    EXPECT_EQ(languages->GetSelection(), 0);
    EXPECT_FALSE(log.hasError());
}

// The icons are the program's own: the credit points at the folder they
// ship in, wherever the program was started.
TEST_F(AboutPageTest, CreditLinkPointsAtTheAssetFolderInItsThreeColours) {
    const wxString url = link->GetURL();
    EXPECT_TRUE(url.StartsWith("file:")) << url;
    // `URLToFileName` turns the file: URL into a path. Its directory part must exist and be the
    // copied files folder. `fs::equivalent` compares the actual folders, so differences in
    // spelling or a trailing separator do not matter.
    const wxFileName target = wxFileSystem::URLToFileName(url);
    EXPECT_TRUE(target.DirExists()) << url;
    EXPECT_TRUE(fs::equivalent(target.GetPath().ToStdString(), folder.files())) << url;

    EXPECT_EQ(link->GetNormalColour(), kBlue);
    EXPECT_EQ(link->GetVisitedColour(), kRed);
    EXPECT_EQ(link->GetHoverColour(), kGreen);
    EXPECT_EQ(link->GetForegroundColour(), kBlue);
    EXPECT_FALSE(link->GetVisited());
}

// With the real pointer: green while it is over the link, blue before a
// click and red after it.
TEST_F(AboutPageTest, LinkChangesColourUnderThePointerAndOnceVisited) {
    // The frame must be shown at a fixed size and the About page laid out, or the simulated
    // pointer events would not reach the link.
    frame->SetClientSize(815, 550);
    frame->Show();
    ASSERT_TRUE(showPage(*frame, 3));

    // The click reaches the test, not a browser.
    std::vector<wxString> opened;
    // The handler does not call `Skip`, so the event counts as handled and the link opens no
    // browser.
    link->Bind(wxEVT_HYPERLINK, [&](wxHyperlinkEvent& event) { opened.push_back(event.GetURL()); });

    wxUIActionSimulator pointer;
    // The link's centre on screen; `away` is 60 pixels above it, off the link.
    const wxPoint over = link->GetScreenRect().GetPosition() + link->GetClientSize() / 2;
    const wxPoint away = over + wxPoint(0, -60);
    // Hover and visited colours are applied by events, so each check waits up to 3 s.
    const auto colourBecomes = [&](const wxColour& colour) {
        return settle([&] { return link->GetForegroundColour() == colour; }, 3.0);
    };

    // Starting away from the link makes the next move a real entry, and proves the link shows blue
    // before any hover.
    ASSERT_TRUE(pointer.MouseMove(away));
    EXPECT_TRUE(colourBecomes(kBlue));
    ASSERT_TRUE(pointer.MouseMove(over));
    EXPECT_TRUE(colourBecomes(kGreen));
    ASSERT_TRUE(pointer.MouseMove(away));
    EXPECT_TRUE(colourBecomes(kBlue));

    // `ASSERT` is used here because the click that follows only means something if the pointer is
    // over the link.
    ASSERT_TRUE(pointer.MouseMove(over));
    ASSERT_TRUE(colourBecomes(kGreen));
    ASSERT_TRUE(pointer.MouseClick());
    EXPECT_TRUE(settle([&] { return !opened.empty(); }, 3.0));
    // Exactly one event, carrying the link's own URL.
    EXPECT_EQ(opened, std::vector<wxString>{link->GetURL()});
    EXPECT_TRUE(link->GetVisited());
    ASSERT_TRUE(pointer.MouseMove(away));
    // Once visited, leaving the link shows red instead of blue.
    EXPECT_TRUE(colourBecomes(kRed));
}

// ---- Switching the language ----------------------------------------------------

class LanguageSwitchTest : public AboutPageTest {
protected:
    void SetUp() override {
        AboutPageTest::SetUp();
        // The file is overwritten after the frame has loaded the shipped texts, so the window
        // keeps showing shipped texts until a language is chosen.
        writeMarkedLanguage(languageFile(), shipped, wxString::FromUTF8("\xc3\x9c "));
        ASSERT_TRUE(marked.load_file(languageFile().string()));
        // Confirms the marked table loads with `mark` + key as each text, before any test relies
        // on it.
        ASSERT_EQ(marked.translate("PASS_LEN"), wxString::FromUTF8("\xc3\x9c PASS_LEN"));
    }

    Localization marked;
};

TEST_F(LanguageSwitchTest, RelabelsKeyedButtonsAndStaticTextsAndNothingElse) {
    wxWindow* passgen = page(*frame, 2);
    wxWindow* encryption = page(*frame, 0);
    wxWindow* hasher = page(*frame, 1);
    const EncryptFrameTestPeer peer(*frame);
    const std::vector<wxButton*> copyButtons = keyedChildren<wxButton>(passgen, "TEXT_COPY");
    // The hasher's algorithm labels and radio buttons keep no key and are
    // no members of the frame: they are found in the order they were made.
    const std::vector<wxStaticText*> algorithmLabels = keylessChildren<wxStaticText>(hasher);
    const std::vector<wxRadioButton*> sourceButtons = childrenOf<wxRadioButton>(hasher);
    // What handlers and runs changed after construction.
    auto* generateButton = keyedChild<wxButton>(passgen, "BUTTON_PASSGEN");
    wxCommandEvent generate(wxEVT_BUTTON, generateButton->GetId());
    generateButton->ProcessWindowEvent(generate);
    ASSERT_FALSE(peer.passBitsLabels().front()->GetLabel().empty());
    peer.statusLines().front()->SetLabelText("a status line");
    // A keyed static text and a keyed button changed by hand: the table expects both to show their
    // key's new text after the switch.
    keyedChild<wxStaticText>(passgen, "PASS_LEN")->SetLabel("changed by hand");
    nth(copyButtons, 1)->SetLabel("changed by hand");
    // The hasher in text mode: its button and path label show other texts.
    auto* textSource = nth(sourceButtons, 1);
    // `SetValue` sends no event, so the switch to text mode is sent by hand, as a click on the
    // radio button would send it.
    textSource->SetValue(true);
    wxCommandEvent toText(wxEVT_RADIOBUTTON, textSource->GetId());
    toText.SetEventObject(textSource);
    textSource->ProcessWindowEvent(toText);
    // Checks that the mode change gave the hasher's button a text other than its key's new one,
    // before the switch.
    ASSERT_NE(keyedChild(hasher, "BUTTON_OPEN_FILE")->GetLabel(), marked.translate("BUTTON_OPEN_FILE"));

    // Taken after all the changes above and before the switch, so each row compares with what was
    // on screen just before it.
    const auto before = everythingShown();
    const std::vector<wxString> titles = pageTitles();
    // The first language choice: it loads the marked file.
    chooseLanguage(languages, 0);

    // The windows named for the language change, on their pages.
    const struct {
        const wxWindow* window;
        const char* what;
        const char* key; // the key whose new text it shows; null: it keeps its text
    } table[] = {
        {keyedChild(about, "ABOUT_LOGO"), "the About text", "ABOUT_LOGO"},
        {keyedChild(about, "ABOUT_LIBS"), "the libraries", "ABOUT_LIBS"},
        {only(keylessChildren<wxStaticText>(about)), "\"Icons by:\"", nullptr},
        {link, "the credit link", nullptr},
        {only(childrenOf<wxStaticBox>(about)), "the About page's static box", nullptr},
        {keyedChild(passgen, "PASS_LEN"), "the length's label", "PASS_LEN"},
        {nth(copyButtons, 0), "Copy of row 1", "TEXT_COPY"},
        {nth(copyButtons, 1), "Copy of row 2", "TEXT_COPY"},
        {nth(copyButtons, 2), "Copy of row 3", "TEXT_COPY"},
        {nth(copyButtons, 3), "Copy of row 4", "TEXT_COPY"},
        {keyedChild(passgen, "BUTTON_PASSGEN"), "Generate", "BUTTON_PASSGEN"},
        {keyedChild(passgen, "S_BOX_PASS_SETTINGS"), "the settings box", nullptr},
        {nth(keyedChildren(passgen, "PAGE_PASSGEN"), 1), "a row's box", nullptr},
        {keyedChild(passgen, "ALPA_UPPER"), "the first option", nullptr},
        {keyedChild(passgen, "ALPA_SIMILAR"), "the fourth option", nullptr},
        {keyedChild(passgen, "ALPA_MEMORABLE"), "the last option", nullptr},
        {peer.passBitsLabels().front(), "a bit count", nullptr},
        {keyedChild(encryption, "BUTTON_ENCRYPT"), "Encrypt", "BUTTON_ENCRYPT"},
        {keyedChild(encryption, "TOOLTIP_STOP"), "the image-only Stop button", "TOOLTIP_STOP"},
        {keyedChild(encryption, "TEXT_CIPHER"), "the cipher's label", "TEXT_CIPHER"},
        {keyedChild(encryption, "C_BOX_COMPRESS"), "a check box with a tool tip", nullptr},
        {keyedChild(encryption, "S_BOX_STATUS"), "the status box", nullptr},
        {peer.statusLines().front(), "a status line", nullptr},
        {keyedChild(hasher, "BUTTON_OPEN_FILE"), "the hasher's button, whatever the mode", "BUTTON_OPEN_FILE"},
        {keyedChild(hasher, "S_BOX_PATH"), "the path label, whatever the path", "S_BOX_PATH"},
        {keyedChild(hasher, "S_BOX_TEXT"), "the text's label", "S_BOX_TEXT"},
        {nth(algorithmLabels, 0), "an algorithm label", nullptr},
        {nth(sourceButtons, 1), "a radio button", nullptr},
        {keyedChild(hasher, "S_BOX_HASH_FROM"), "the source box", nullptr},
    };
    for (const auto& row : table) {
        const wxWindow* window = row.window;
        ASSERT_NE(window, nullptr) << row.what;
        SCOPED_TRACE(testing::Message() << window->GetClassInfo()->GetClassName() << ": " << row.what);
        // A row with a key must show that key's marked text; a row without one must show exactly
        // what it showed before.
        EXPECT_EQ(window->GetLabel(), row.key ? marked.translate(row.key) : before.at(window).text);
        // Tool tips never change, even for the Stop button, whose key is a tool tip key.
        EXPECT_EQ(window->GetToolTipText(), before.at(window).tooltip);
    }

    // And in the whole window: only keyed buttons and static texts change.
    for (const auto& [window, shown] : everythingShown()) {
        // Every window the frame holds, not just the table rows.
        SCOPED_TRACE(testing::Message() << window->GetClassInfo()->GetClassName() << " at "
                                        << window->GetPosition().x << "," << window->GetPosition().y);
        if (relabelled(*window)) {
            // A relabelled window shows its record's key in the marked table.
            EXPECT_EQ(shown.text, marked.translate(keyRecordOf(*window)->key()));
            EXPECT_EQ(shown.tooltip, before.at(window).tooltip);
        } else {
            // Everything else, text and tool tip alike, is unchanged.
            EXPECT_EQ(shown, before.at(window));
        }
    }
    // The page titles keep their text too.
    EXPECT_EQ(pageTitles(), titles);
}

// The window has no status bar of its own; one that keeps a key shows the
// key's text in its first field only.
TEST_F(LanguageSwitchTest, KeyedStatusBarShowsItsKeyInTheFirstField) {
    // Two fields, so the test can see that only field 0 takes the key's text.
    wxStatusBar* bar = frame->CreateStatusBar(2);
    bar->SetStatusText("first", 0);
    bar->SetStatusText("second", 1);
    KeyRecord record{{"PAGE_ABOUT"}};
    // The key record is attached as client data, where the relabelling finds it.
    bar->SetClientData(&record);
    chooseLanguage(languages, 0);
    EXPECT_EQ(bar->GetStatusText(0), marked.translate("PAGE_ABOUT"));
    EXPECT_EQ(bar->GetStatusText(1), "second");
    // `record` is a local; clearing the pointer before it goes out of scope means the frame never
    // holds a pointer to it once it is gone.
    bar->SetClientData(nullptr);
}

// A fixed layout: a new text never moves or resizes its label, so a centred
// text stays centred over its width.
TEST_F(LanguageSwitchTest, RelabelledTextsKeepTheirRectangles) {
    std::vector<std::pair<wxWindow*, wxRect>> rects;
    std::vector<wxWindow*> all;
    // Windows on all four pages, collected before the switch.
    for (size_t index = 0; index < 4; ++index) {
        collect(page(*frame, index), all);
    }
    for (wxWindow* window : all) {
        rects.emplace_back(window, window->GetRect());
    }
    chooseLanguage(languages, 0);
    for (const auto& [window, rect] : rects) {
        const wxRect now = window->GetRect();
        // `wxRect` equality compares position and size, so any move or resize fails.
        EXPECT_TRUE(now == rect) << window->GetClassInfo()->GetClassName() << " \"" << window->GetLabel() << "\" at "
                                 << now.x << "," << now.y << " size " << now.width << "x" << now.height << ", was "
                                 << rect.width << "x" << rect.height;
    }
}

// ---- A language file that does not load ----------------------------------------

struct BrokenLanguage {
    const char* name;
    // `name` becomes the test's name suffix; `breakIt` damages the language file in place.
    void (*breakIt)(const fs::path& file);
};

class BrokenLanguageTest : public LanguageSwitchTest, public ::testing::WithParamInterface<BrokenLanguage> {};

// The message comes from the table still loaded, which the test made
// different from the shipped one, and nothing is relabelled.
TEST_P(BrokenLanguageTest, ShowsTheErrorOfTheTableStillLoadedAndChangesNothing) {
    // The first switch loads the marked table, so the error text expected below can only come from
    // the table still loaded.
    chooseLanguage(languages, 0);
    // A hand change made after that switch must survive the failed one.
    keyedChild<wxStaticText>(page(*frame, 2), "PASS_LEN")->SetLabel("changed by hand");
    // The file is damaged only after the marked table has loaded from it.
    GetParam().breakIt(languageFile());
    const auto before = everythingShown();

    // The marked table uses the same text for the message and its caption.
    const wxString error = marked.translate("C_MBOX_ERROR");
    // `wxTEST_DIALOG` runs the choice and answers the message box it raises through the hook. A
    // message box that does not show up fails the test.
    wxTEST_DIALOG(chooseLanguage(languages, 0), ExpectMessage(error, error, wxOK | wxICON_ERROR));
    EXPECT_EQ(everythingShown(), before);
}

// Three damaged files: one removed, one cut off mid-element, and a well-formed one whose root is
// not `locale` even though it holds the error key.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenLanguageTest,
    ::testing::Values(BrokenLanguage{"Missing", [](const fs::path& file) { fs::remove(file); }},
                      BrokenLanguage{"NotWellFormed",
                                     [](const fs::path& file) { writeFile(file, "<locale><entry id=\"X\">"); }},
                      BrokenLanguage{"OtherRoot",
                                     [](const fs::path& file) {
                                         // The file holds an entry for C_MBOX_ERROR under the
                                         // wrong root, so it must still be rejected.
                                         writeFile(file, "<?xml version=\"1.0\"?><language><entry id=\"C_MBOX_ERROR\">"
                                                         "x</entry></language>");
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Never loaded: the message shows the bare key.
TEST(LanguageNeverLoadedTest, ErrorShowsTheKey) {
    // Without a fixture, the test makes its own folder and log.
    AppFolder folder;
    CapturedLog log;
    // The file is removed before the frame is built, so no table is ever loaded.
    fs::remove(folder.files() / "languages" / "en.xml");
    auto* frame = new EncryptFrame("Quorvane v. 1.0.0");
    auto* choice = EncryptFrameTestPeer(*frame).languageChoice();
    ASSERT_NE(choice, nullptr);
    // With no table, a key's text is the key itself, both in the message and its caption.
    wxTEST_DIALOG(chooseLanguage(choice, 0), ExpectMessage("C_MBOX_ERROR", "C_MBOX_ERROR", wxOK | wxICON_ERROR));
    // Nothing was relabelled: the About text still shows its bare key.
    EXPECT_EQ(keyedChild(page(*frame, 3), "ABOUT_LOGO")->GetLabel(), "ABOUT_LOGO");
    // The frame is not owned by any local, so it is destroyed by hand before `folder` and `log`
    // go.
    destroyWindow(frame);
}

} // namespace
