// The main window as built: pages, keyed controls, texts, layout on screen.

#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptFrame.h"
#include "ui/KeyRecord.h"
#include "ui/Localization.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The frame must carry this title exactly, both when built with the shipped language file and when
// that file is missing.
const wxString kTitle = "Quorvane v. 1.0.0";
// The cipher choice's items in index order. They are fixed texts, not keys: the test without a
// language file expects the same list, and index 0 ("Auto") is the selection a new frame starts
// with.
const std::vector<wxString> kCipherItems = {"Auto", "AES-256/GCM", "Serpent/GCM", "Twofish/GCM", "Camellia-256/GCM"};
// The key derivation choice's items in index order; like the cipher items they are not translated,
// and "Auto" at index 0 starts selected.
const std::vector<wxString> kKdfItems = {"Auto", "Argon2id", "Scrypt"};
// The notebook's key record must hold these four in this order, and each tab shows the translation
// of the key at its index, or the key itself when the language file is missing.
const std::vector<wxString> kPageKeys = {"PAGE_ENCRYPTION", "PAGE_HASHER", "PAGE_PASSGEN", "PAGE_ABOUT"};

// One control of the encryption page as it must be made.
struct Expected {
    const wxClassInfo* kind;
    const char* label;  // a key (translated), "" for an empty text, or null when not checked
    // Relative to the page, whose own box starts at 0,0 in the layout check.
    wxPoint position;
    wxSize size;        // wxDefaultSize: the toolkit's own
    long style;         // bits that must be set
    const char* tooltip; // key, or null for none
    std::vector<wxString> keys; // the key record; empty for none
    // Rows that leave this out expect an enabled control; only the text at 610,165 and the key
    // file button are passed false.
    bool enabled = true;
};

// The encryption page's direct children in creation order.
std::vector<Expected> encryptionPage() {
    // A shared empty key record for the controls the page keys with nothing: the gauges, the
    // status lines, the slider and the file list.
    const auto none = std::vector<wxString>{};
    // The rows must stay in the page's creation order; the nine status lines are created between
    // the status box and the choices, so the table is built in three pieces.
    std::vector<Expected> rows = {
        {wxCLASSINFO(wxStaticBox), "S_BOX_ENTER_PASS", {520, 10}, {270, 240}, 0, nullptr, {"S_BOX_ENTER_PASS"}},
        {wxCLASSINFO(wxStaticText), "TEXT_CONFIRM_PASS", {530, 95}, {250, 25}, 0, nullptr, {"TEXT_CONFIRM_PASS"}},
        {wxCLASSINFO(wxStaticText), "TEXT_PASS_QUALITY", {530, 200}, {250, 25}, 0, nullptr, {"TEXT_PASS_QUALITY"}},
        {wxCLASSINFO(wxTextCtrl), "", {530, 60}, {250, 25}, wxTE_PASSWORD, "TOOLTIP_PASS_LEN", {"TOOLTIP_PASS_LEN"}},
        {wxCLASSINFO(wxTextCtrl), "", {530, 120}, {250, 25}, wxTE_PASSWORD, "TOOLTIP_PASS_LEN", {"TOOLTIP_PASS_LEN"}},
        {wxCLASSINFO(wxStaticText), "", {610, 165}, {170, 25}, wxST_NO_AUTORESIZE, nullptr, none, false},
        {wxCLASSINFO(wxCheckBox), "C_BOX_UNHIDE_PASS", {530, 35}, wxDefaultSize, 0, nullptr, {"C_BOX_UNHIDE_PASS"}},
        {wxCLASSINFO(wxButton), "BUTTON_KEY_FILE", {530, 160}, {70, 25}, 0, nullptr, {"BUTTON_KEY_FILE"}, false},
        {wxCLASSINFO(wxStaticBox), "S_BOX_ENCRYPT_SETTINGS", {520, 260}, {270, 220}, 0, nullptr,
         {"S_BOX_ENCRYPT_SETTINGS"}},
        {wxCLASSINFO(wxStaticText), "TEXT_CIPHER", {530, 290}, {120, 25}, 0, nullptr, {"TEXT_CIPHER"}},
        {wxCLASSINFO(wxStaticText), "TEXT_KDF_FUNC", {530, 320}, {120, 30}, 0, nullptr, {"TEXT_KDF_FUNC"}},
        {wxCLASSINFO(wxStaticText), "TEXT_KDF_STRONG", {530, 355}, {120, 30}, 0, nullptr, {"TEXT_KDF_STRONG"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_COMPRESS", {530, 415}, wxDefaultSize, 0, "TOOLTIP_COMPRESS",
         {"C_BOX_COMPRESS", "TOOLTIP_COMPRESS"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_DELETE", {530, 435}, wxDefaultSize, 0, nullptr, {"C_BOX_DELETE"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_KEYFILE", {670, 395}, wxDefaultSize, 0, nullptr, {"C_BOX_KEYFILE"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_HPRNG", {670, 415}, wxDefaultSize, 0, "TOOLTIP_USER_PRNG",
         {"C_BOX_HPRNG", "TOOLTIP_USER_PRNG"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_JPRNG", {670, 435}, wxDefaultSize, 0, "TOOLTIP_USER_JPRNG",
         {"C_BOX_JPRNG", "TOOLTIP_USER_JPRNG"}},
        {wxCLASSINFO(wxCheckBox), "C_BOX_HEADER", {530, 395}, wxDefaultSize, 0, "TOOLTIP_HEADER",
         {"C_BOX_HEADER", "TOOLTIP_HEADER"}},
        {wxCLASSINFO(wxGauge), nullptr, {530, 225}, {250, 15}, wxGA_HORIZONTAL, nullptr, none},
        {wxCLASSINFO(wxStaticBox), "S_BOX_STATUS", {0, 200}, {515, 200}, 0, nullptr, {"S_BOX_STATUS"}},
    };
    for (int line = 0; line < 9; ++line) {
        rows.push_back({wxCLASSINFO(wxStaticText), "", {15, 215 + 20 * line}, {495, 20}, wxST_NO_AUTORESIZE,
                        nullptr, none});
    }
    // Created after the status lines. The stop button has an empty label and is known by its
    // tooltip key alone.
    const std::vector<Expected> rest = {
        {wxCLASSINFO(wxChoice), nullptr, {655, 285}, {125, 30}, 0, "TOOLTIP_CHOICE", {"TOOLTIP_CHOICE"}},
        {wxCLASSINFO(wxChoice), nullptr, {655, 325}, {125, 30}, 0, "TOOLTIP_CHOICE", {"TOOLTIP_CHOICE"}},
        {wxCLASSINFO(wxSlider), nullptr, {655, 360}, {125, 30}, wxSL_HORIZONTAL, "TOOLTIP_KDF_STRENGTH", none},
        {wxCLASSINFO(wxButton), "BUTTON_ENCRYPT", {0, 405}, {170, 45}, 0, nullptr, {"BUTTON_ENCRYPT"}},
        {wxCLASSINFO(wxButton), "", {232, 405}, {45, 45}, 0, "TOOLTIP_STOP", {"TOOLTIP_STOP"}},
        {wxCLASSINFO(wxButton), "BUTTON_DECRYPT", {345, 405}, {170, 45}, 0, nullptr, {"BUTTON_DECRYPT"}},
        {wxCLASSINFO(wxButton), "BUTTON_SELECT_FILE", {0, 160}, {115, 35}, 0, nullptr, {"BUTTON_SELECT_FILE"}},
        {wxCLASSINFO(wxGauge), nullptr, {0, 455}, {515, 25}, wxGA_HORIZONTAL, nullptr, none},
        {wxCLASSINFO(wxButton), "BUTTON_OUTPUT_FOLDER", {135, 160}, {115, 35}, 0, nullptr, {"BUTTON_OUTPUT_FOLDER"}},
        {wxCLASSINFO(wxListCtrl), nullptr, {0, 15}, {515, 130}, wxLC_REPORT | wxLC_NO_HEADER, nullptr, none},
        {wxCLASSINFO(wxStaticText), "", {260, 170}, {250, 20}, wxST_NO_AUTORESIZE, nullptr, none},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// Returns an empty vector when the window has no key record, so an unkeyed window and a record
// with no keys compare the same.
std::vector<wxString> keysOf(const wxWindow& window) {
    const KeyRecord* record = keyRecordOf(window);
    return record == nullptr ? std::vector<wxString>{} : record->keys;
}

// Collects the items in index order, so comparing with a table checks their order as well as their
// texts.
std::vector<wxString> itemsOf(const wxChoice& choice) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < choice.GetCount(); ++i) {
        items.push_back(choice.GetString(i));
    }
    return items;
}

// The frame built in a copy of the shipped app folder.
class FrameTest : public ::testing::Test {
protected:
    // The frame is built first; `shipped` is loaded afterwards and serves only to translate the
    // expected texts. The app folder and the log are members declared before the frame, so they
    // exist while it is built.
    void SetUp() override {
        frame = new EncryptFrame(kTitle);
        ASSERT_TRUE(shipped.load_file("files/languages/en.xml"));
    }
    void TearDown() override { destroyWindow(frame); }

    // Takes the frame's first child as the notebook; dynamic_cast yields null if it is anything
    // else, which the first test asserts against.
    wxNotebook* notebook() const { return dynamic_cast<wxNotebook*>(frame->GetChildren().GetFirst()->GetData()); }

    // Checks every control of the encryption page against the table, with
    // the keyed texts as `texts` translates them.
    void checkEncryptionPage(const Localization& texts) const {
        // A null label leaves the optional empty so the control's text is not compared; "" expects
        // an empty text, and any other label is translated. A null tooltip expects an empty
        // tooltip text.
        std::vector<ControlSpec> specs;
        for (const Expected& row : encryptionPage()) {
            std::optional<wxString> text;
            if (row.label != nullptr) {
                text = *row.label ? texts.translate(row.label) : wxString();
            }
            specs.push_back({row.kind, row.position, row.size, row.style, text, row.keys,
                             row.tooltip ? texts.translate(row.tooltip) : wxString(), row.enabled});
        }
        expectControls(*page(*frame, 0), specs);
    }

    // Member order matters: the folder and log are built before SetUp, so the log catches messages
    // from the frame's construction and MissingLanguageFileTest can delete a file from the folder
    // before building its frame.
    AppFolder folder;
    CapturedLog log;
    EncryptFrame* frame = nullptr;
    Localization shipped;
};

TEST_F(FrameTest, NotebookHasTheFourPagesInOrderWithTheirKeys) {
    EXPECT_EQ(frame->GetTitle(), kTitle);
    EXPECT_EQ(frame->GetName(), "frame");
    // The notebook must be the frame's only child; notebook() relies on it being the first.
    ASSERT_EQ(frame->GetChildren().size(), 1u);
    wxNotebook* book = notebook();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetName(), "notebook");
    ASSERT_EQ(book->GetPageCount(), 4u);
    for (size_t i = 0; i < kPageKeys.size(); ++i) {
        EXPECT_EQ(book->GetPageText(i), shipped.translate(kPageKeys[i]));
        EXPECT_EQ(book->GetPage(i)->GetName(), "panel");
        // Pages carry no keys of their own; the tab texts are keyed on the notebook.
        EXPECT_EQ(keysOf(*book->GetPage(i)), std::vector<wxString>{});
    }
    // Checks that the shipped file really translates, not just that key and text agree.
    EXPECT_EQ(book->GetPageText(0), "Encryption");
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(keysOf(*book), kPageKeys);
    EXPECT_EQ(keysOf(*frame), std::vector<wxString>{});
    EXPECT_FALSE(log.hasError());
}

TEST_F(FrameTest, EncryptionPageControlsMatchTheLayoutInCreationOrder) {
    checkEncryptionPage(shipped);
    // A translated label, not the key, proves the shipped translations reached the page.
    EXPECT_EQ(keyedChild(page(*frame, 0), "BUTTON_ENCRYPT")->GetLabel(), "Encrypt");
}

TEST_F(FrameTest, ChoicesListTheNameMapsInIndexOrderWithAutoSelected) {
    const EncryptFrameTestPeer peer(*frame);
    auto* cipher = peer.cipherChoice();
    auto* kdf = peer.kdfChoice();
    ASSERT_TRUE(cipher && kdf);
    EXPECT_EQ(itemsOf(*cipher), kCipherItems);
    EXPECT_EQ(itemsOf(*kdf), kKdfItems);
    EXPECT_EQ(cipher->GetSelection(), 0);
    EXPECT_EQ(kdf->GetSelection(), 0);
}

// wxWidgets log levels rise as severity falls, so every record above wxLOG_Warning means no
// warning or error was logged while the images and icon loaded.
TEST_F(FrameTest, ImagesAndIconLoadWithoutErrors) {
    EXPECT_TRUE(frame->GetIcons().GetIconCount() > 0) << "no window icon";
    for (const char* key :
         {"BUTTON_ENCRYPT", "TOOLTIP_STOP", "BUTTON_DECRYPT", "BUTTON_SELECT_FILE", "BUTTON_OUTPUT_FOLDER"}) {
        auto* button = keyedChild<wxButton>(page(*frame, 0), key);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->GetBitmap().IsOk()) << key;
    }
    for (const auto& record : log.records()) {
        EXPECT_GT(record.level, wxLOG_Warning) << record.text;
    }
}

// The initial state after construction.
TEST_F(FrameTest, EncryptionPageStartsEmptyMaskedAndUnticked) {
    const wxWindow* encryption = page(*frame, 0);
    // Covers every checkbox and both gauges on the page: each box is unticked and each gauge
    // stands at 0 of 100.
    for (const wxWindow* child : encryption->GetChildren()) {
        if (auto* box = dynamic_cast<const wxCheckBox*>(child)) {
            EXPECT_FALSE(box->IsChecked()) << box->GetLabel();
        }
        if (auto* gauge = dynamic_cast<const wxGauge*>(child)) {
            EXPECT_EQ(gauge->GetValue(), 0);
            EXPECT_EQ(gauge->GetRange(), 100);
        }
    }
    const EncryptFrameTestPeer peer(*frame);
    auto* slider = peer.kdfStrengthSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMin(), 0);
    // Three positions, 0 to 2, one for each strength word; a new frame starts at 0.
    EXPECT_EQ(slider->GetMax(), 2);
    EXPECT_EQ(slider->GetValue(), 0);

    auto* list = peer.fileList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 0);
    ASSERT_EQ(list->GetColumnCount(), 1);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(list->GetColumn(0, column));
    EXPECT_EQ(column.GetText(), ".");
    EXPECT_EQ(column.GetWidth(), 500);
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);

    // Both fields mask with '*' and take at most 256 characters.
    for (wxTextCtrl* field : {peer.passwordCtrl(), peer.confirmCtrl()}) {
        ASSERT_NE(field, nullptr);
        // Masking and length limit are read from the GTK entry behind each field.
        GtkEntry* entry = GTK_ENTRY(field->GetHandle());
        EXPECT_FALSE(gtk_entry_get_visibility(entry));
        EXPECT_EQ(gtk_entry_get_invisible_char(entry), static_cast<gunichar>('*'));
        EXPECT_EQ(gtk_entry_get_max_length(entry), 256);
        // A value of exactly 256 characters is accepted; the appended "y" would make 257, so the
        // value must stay as it was.
        field->ChangeValue(wxString('x', 256));
        field->AppendText("y");
        EXPECT_EQ(field->GetValue(), wxString('x', 256));
    }
}

// Without its language file the window is built in full, every keyed text
// shows its key, and the fixed texts stay.
class MissingLanguageFileTest : public FrameTest {
protected:
    // Replaces FrameTest::SetUp without calling it, so `shipped` stays empty, and the language
    // file is deleted before the frame is built.
    void SetUp() override {
        fs::remove(folder.files() / "languages" / "en.xml");
        frame = new EncryptFrame(kTitle);
    }
};

TEST_F(MissingLanguageFileTest, EveryKeyedTextShowsItsKey) {
    // The frame must log exactly this error text, and still be built in full.
    ASSERT_TRUE(log.hasError());
    bool logged = false;
    for (const auto& record : log.records()) {
        logged = logged || (record.level == wxLOG_Error && record.text == "Failed to load localization.");
    }
    EXPECT_TRUE(logged);

    // With nothing loaded, checkEncryptionPage expects each keyed text to be its key.
    const Localization empty;
    checkEncryptionPage(empty);
    for (size_t i = 0; i < kPageKeys.size(); ++i) {
        EXPECT_EQ(notebook()->GetPageText(i), kPageKeys[i]);
    }
    EXPECT_EQ(frame->GetTitle(), kTitle);
    const EncryptFrameTestPeer peer(*frame);
    // The choices' items are fixed texts, so they are unchanged without the language file.
    EXPECT_EQ(itemsOf(*peer.cipherChoice()), kCipherItems);
    EXPECT_EQ(itemsOf(*peer.kdfChoice()), kKdfItems);
}

// ---- On screen ---------------------------------------------------------------

struct Box {
    int x, y, w, h;
    // Edges are inclusive: a box that touches the outer box's edge from inside still counts as
    // contained.
    bool contains(const Box& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
    // Strict comparisons: boxes that only share an edge do not overlap, e.g. x 0 width 10 and x
    // 10, since 10 < 10 is false.
    bool overlaps(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// Names a control for failure messages by class, position, size and, when it has a key record,
// that record's key.
std::string describe(const wxWindow& w) {
    const KeyRecord* record = keyRecordOf(w);
    return std::string(wxString(w.GetClassInfo()->GetClassName()).utf8_str()) + " at " + std::to_string(w.GetPosition().x) +
           "," + std::to_string(w.GetPosition().y) + " size " + std::to_string(w.GetSize().x) + "x" +
           std::to_string(w.GetSize().y) + (record ? " (" + std::string(record->key().utf8_str()) + ")" : std::string());
}

TEST_F(ShownFrameTest, WindowHasItsTitleFixedSizeAndIsCentred) {
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), kTitle);
    EXPECT_EQ(frame->GetClientSize(), wxSize(815, 550));
    // Minimum and maximum both equal the current size, so the window cannot be resized.
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
    EXPECT_EQ(frame->GetMaxSize(), frame->GetSize());
    const wxRect screen = wxDisplay(frame).GetGeometry();
    const wxRect rect = frame->GetRect();
    // Compares the gap left of the frame with the gap right of it within the display; the
    // tolerance of 1 takes up an odd leftover, e.g. a 1920-wide display and an 831-wide frame
    // leave 1089 pixels, split 544 and 545.
    EXPECT_NEAR(rect.x - screen.x, screen.width - rect.x - rect.width + screen.x, 1);
    EXPECT_NEAR(rect.y - screen.y, screen.height - rect.y - rect.height + screen.y, 1);
}

// GTK gives each control exactly the size it is placed with, each control
// lies inside its page, and only the static boxes have controls over them.
// Each page is shown in turn, as GTK lays out only the page on view.
void expectFixedLayout(const EncryptFrame& frame, size_t index) {
    SCOPED_TRACE(testing::Message() << "page " << index);
    // GTK lays out only the page on view, so each page must be shown before its allocations mean
    // anything.
    ASSERT_TRUE(showPage(frame, index));
    const wxWindow* shown = page(frame, index);
    GtkWidget* pageWidget = shown->GetHandle();
    const wxSize client = shown->GetClientSize();
    GtkAllocation pageAllocation;
    // The page's GTK allocation must match the client size wxWidgets reports.
    gtk_widget_get_allocation(pageWidget, &pageAllocation);
    EXPECT_EQ(pageAllocation.width, client.x);
    EXPECT_EQ(pageAllocation.height, client.y);
    // The lowest controls of every page end at y = 480, the rightmost at 790.
    EXPECT_GE(client.y, 480);
    EXPECT_GE(client.x, 790);
    const Box pageBox{0, 0, client.x, client.y};

    std::vector<std::pair<const wxWindow*, Box>> boxes;
    for (const wxWindow* child : shown->GetChildren()) {
        SCOPED_TRACE(describe(*child));
        GtkWidget* widget = child->GetHandle();
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        const wxRect r = child->GetRect();
        // GTK must have placed the control exactly where and as large as wxWidgets did.
        EXPECT_EQ(wxRect(a.x, a.y, a.width, a.height), r) << "GTK allocated another rectangle";
        int minWidth = 0, minHeight = 0;
        // The placed width and height must each be at least the minimum GTK asks for this control.
        gtk_widget_get_preferred_width(widget, &minWidth, nullptr);
        gtk_widget_get_preferred_height(widget, &minHeight, nullptr);
        EXPECT_LE(minWidth, r.width) << "GTK needs more width";
        EXPECT_LE(minHeight, r.height) << "GTK needs more height";
        EXPECT_TRUE(textFits(*child));
        const Box box{r.x, r.y, r.width, r.height};
        // Every control must lie wholly inside the page's box starting at 0,0.
        EXPECT_TRUE(pageBox.contains(box)) << "outside the page " << client.x << "x" << client.y;
        boxes.emplace_back(child, box);
    }
    // Each pair is checked once. A pair passes when one member is a static box that wholly
    // contains the other; a control that crosses a box's edge, or any two other controls that
    // touch, fail.
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const auto& [a, boxA] = boxes[i];
            const auto& [b, boxB] = boxes[j];
            const bool aIsBox = a->IsKindOf(wxCLASSINFO(wxStaticBox));
            const bool bIsBox = b->IsKindOf(wxCLASSINFO(wxStaticBox));
            if ((aIsBox && boxA.contains(boxB)) || (bIsBox && boxB.contains(boxA))) {
                continue;
            }
            EXPECT_FALSE(boxA.overlaps(boxB)) << describe(*a) << " overlaps " << describe(*b);
        }
    }
}

TEST_F(ShownFrameTest, EveryControlGetsItsOwnRectangleInsideThePage) {
    // All four pages, each shown in turn by expectFixedLayout.
    for (size_t index = 0; index < 4; ++index) {
        expectFixedLayout(*frame, index);
    }
}

TEST_F(ShownFrameTest, EveryPageHasTheSameClientArea) {
    // Compared with page 0, so all four pages share one size.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(page(*frame, i)->GetSize(), page(*frame, 0)->GetSize()) << i;
    }
}

} // namespace
