// The password generator page: its controls as built, generating, memorable
// mode, the generator's refusals and copying to the real clipboard.

#include "tests/ui_window/WindowTestSupport.h"
#include "tests/support/XDisplay.h"

#include "ui/EncryptApp.h"
#include "ui/EncryptFrame.h"
#include "ui/KeyRecord.h"
#include "ui/Localization.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/gauge.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>
#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Character classes from which the tests build expected pools. A password passes when
// find_first_not_of over the joined pool returns npos.
const std::string kLowercase = "abcdefghijklmnopqrstuvwxyz";
const std::string kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kDigits = "0123456789";
const std::string kSymbols = "!@#$%^*=+|;:,.?/";
const std::string kBrackets = "[]{}<>()";
// The test that ticks the look-alike option strips these characters from its expected pool before
// checking.
const std::string kLookAlikes = "l1O0oi|I";
// The options' keys, in the order the page shows them top to bottom.
const char* const kOptionKeys[] = {"ALPA_UPPER", "ALPA_LOWER", "ALPA_DIGITS", "ALPA_SIMILAR",   "ALPA_SPEC",
                                   "ALPA_SPACE", "ALPA_MINUS", "ALPA_BRACK",  "ALPA_UNDERLINE", "ALPA_MEMORABLE"};

// The page's direct children in creation order, with the keyed texts as
// `texts` translates them.
std::vector<ControlSpec> passwordPage(const Localization& texts) {
    // Builds a spec that carries both the translated label and the key itself. Unkeyed controls
    // below are listed as bare specs, and the text controls and labels among them are given an
    // empty wxString.
    const auto keyed = [&](const wxClassInfo* kind, const char* key, wxPoint at, wxSize size, long style = 0) {
        return ControlSpec{kind, at, size, style, texts.translate(key), {key}};
    };
    // The list must follow creation order, so the settings box comes first and each group of four
    // rows is added by its own loop.
    std::vector<ControlSpec> rows = {keyed(wxCLASSINFO(wxStaticBox), "S_BOX_PASS_SETTINGS", {520, 10}, {270, 470})};
    for (int row = 0; row < 4; ++row) {
        // Result rows sit 100 pixels apart, so the box for row index 2 is at y = 210.
        rows.push_back(keyed(wxCLASSINFO(wxStaticBox), "PAGE_PASSGEN", {0, 10 + 100 * row}, {505, 80}));
    }
    for (int row = 0; row < 4; ++row) {
        // Copy buttons sit 50 pixels below their row's box, so row index 3's button is at y = 360.
        rows.push_back(keyed(wxCLASSINFO(wxButton), "TEXT_COPY", {435, 60 + 100 * row}, {65, 25}));
    }
    rows.push_back(keyed(wxCLASSINFO(wxButton), "BUTTON_PASSGEN", {0, 405}, {170, 45}));
    rows.push_back({wxCLASSINFO(wxSpinCtrl), {630, 230}, {50, 20}, wxSP_ARROW_KEYS});
    rows.push_back(keyed(wxCLASSINFO(wxStaticText), "PASS_LEN", {530, 235}, {100, 20}, wxST_NO_AUTORESIZE));
    // Checkboxes run down the settings box 20 pixels apart from y = 35. The tenth, memorable mode,
    // lands at y = 215, just above the length spin at 230.
    int y = 35;
    for (const char* key : kOptionKeys) {
        rows.push_back(keyed(wxCLASSINFO(wxCheckBox), key, {530, y}, wxDefaultSize));
        y += 20;
    }
    for (int row = 0; row < 4; ++row) {
        rows.push_back({wxCLASSINFO(wxGauge), {5, 73 + 100 * row}, {420, 10}, wxGA_HORIZONTAL});
    }
    for (int row = 0; row < 4; ++row) {
        rows.push_back({wxCLASSINFO(wxTextCtrl), {5, 25 + 100 * row}, {495, 20}, wxTE_WORDWRAP, wxString()});
    }
    for (int row = 0; row < 4; ++row) {
        rows.push_back({wxCLASSINFO(wxStaticText), {5, 50 + 100 * row}, {50, 17}, wxST_NO_AUTORESIZE, wxString()});
    }
    return rows;
}

// What one row of results shows.
struct RowState {
    wxString password;
    wxString bits;
    int gauge;
    // Comparing all three parts lets a whole-page snapshot be checked at once, as the refusal test
    // does before and after a refused click.
    bool operator==(const RowState& o) const { return password == o.password && bits == o.bits && gauge == o.gauge; }
};

// Sends the button event straight to the button's handlers, so the id can differ from the button's
// own. UnknownIdChangesNothing relies on this to send ids that no copy button has.
void click(wxButton* button, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

void click(wxButton* button) {
    click(button, button->GetId());
}

class PasswordPageTest : public ::testing::Test {
protected:
    // The language file must load before passwordPage translates against it. Fields, labels,
    // gauges and copy buttons are all taken by the same row index, so each row's widgets belong
    // together.
    void SetUp() override {
        frame = new EncryptFrame("Quorvane v. 1.0.0");
        // The path is relative, so the tests must run from a directory where this file is found.
        ASSERT_TRUE(texts.load_file("files/languages/en.xml"));
        passgen = page(*frame, 2);
        ASSERT_NE(passgen, nullptr);
        const EncryptFrameTestPeer peer(*frame);
        length = peer.passLengthSpin();
        generate = keyedChild<wxButton>(passgen, "BUTTON_PASSGEN");
        const std::vector<wxButton*> copyButtons = keyedChildren<wxButton>(passgen, "TEXT_COPY");
        for (int row = 0; row < 4; ++row) {
            fields.push_back(peer.passFields()[row]);
            bits.push_back(peer.passBitsLabels()[row]);
            gauges.push_back(peer.passGauges()[row]);
            copies.push_back(nth(copyButtons, row));
            // A fatal failure in SetUp makes gtest skip the test body, so a missing widget stops
            // the test before anything dereferences null.
            ASSERT_TRUE(fields.back() && bits.back() && gauges.back() && copies.back()) << "row " << row;
        }
        for (const char* key : kOptionKeys) {
            boxes.push_back(keyedChild<wxCheckBox>(passgen, key));
            ASSERT_NE(boxes.back(), nullptr) << "option " << key;
        }
        ASSERT_TRUE(length && generate);
    }
    // The frame created with new in SetUp is released through destroyWindow, not delete.
    void TearDown() override { destroyWindow(frame); }

    // The accessors follow the order of kOptionKeys. The refusal lambdas index boxes with the same
    // numbers, such as 0 for upper and 9 for memorable mode.
    wxCheckBox* upper() const { return boxes[0]; }
    wxCheckBox* lower() const { return boxes[1]; }
    wxCheckBox* digits() const { return boxes[2]; }
    wxCheckBox* similar() const { return boxes[3]; }
    wxCheckBox* special() const { return boxes[4]; }
    wxCheckBox* space() const { return boxes[5]; }
    wxCheckBox* minus() const { return boxes[6]; }
    wxCheckBox* brackets() const { return boxes[7]; }
    wxCheckBox* underline() const { return boxes[8]; }
    wxCheckBox* memorable() const { return boxes[9]; }

    std::vector<RowState> rows() const {
        std::vector<RowState> state;
        for (int row = 0; row < 4; ++row) {
            state.push_back({fields[row]->GetValue(), bits[row]->GetLabel(), gauges[row]->GetValue()});
        }
        return state;
    }

    // Each row shows its password's whole bits, then the unit, and a gauge
    // standing at the bits up to its range.
    void expectStrengthShown() const {
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row + 1);
            // The page's figure must match this estimate for the field's UTF-8 text, truncated
            // toward zero: an estimate of 98.7 shows as 98 followed by the translated unit.
            const double estimate = ZxcvbnMatch(fields[row]->GetValue().utf8_str().data(), nullptr, nullptr);
            const int whole = static_cast<int>(std::trunc(estimate));
            EXPECT_EQ(bits[row]->GetLabel(), std::to_string(whole) + texts.translate("TEXT_PASS_BIT"));
            // The gauge takes the whole bits clamped to its range, so 163 bits set it to 150.
            EXPECT_EQ(gauges[row]->GetValue(), std::min(whole, 150));
        }
    }

    AppFolder folder;
    // StartsAtLengthTwentyWithEmptyRows reads this to see that building the page logged no error.
    CapturedLog log;
    Localization texts;
    EncryptFrame* frame = nullptr;
    wxWindow* passgen = nullptr;
    wxSpinCtrl* length = nullptr;
    wxButton* generate = nullptr;
    std::vector<wxTextCtrl*> fields;
    std::vector<wxStaticText*> bits;
    std::vector<wxGauge*> gauges;
    std::vector<wxButton*> copies;
    std::vector<wxCheckBox*> boxes;
};

// ---- As built ------------------------------------------------------------------

TEST_F(PasswordPageTest, ControlsMatchTheLayoutInCreationOrder) {
    expectControls(*passgen, passwordPage(texts));
    for (int row = 0; row < 4; ++row) {
        // Copy buttons carry ids 1000 to 1003 in row order. UnknownIdChangesNothing sends 999 and
        // 1004, the ids just outside this range.
        EXPECT_EQ(copies[row]->GetId(), 1000 + row);
    }
    // Eight options ticked, the look-alikes and memorable mode not.
    const std::vector<bool> ticked = {true, true, true, false, true, true, true, true, true, false};
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i]->IsChecked(), ticked[i]) << boxes[i]->GetLabel();
    }
}

TEST_F(PasswordPageTest, StartsAtLengthTwentyWithEmptyRows) {
    // A minimum of 0 lets a zero length reach the generator, which the LengthZero refusal depends
    // on.
    EXPECT_EQ(length->GetMin(), 0);
    EXPECT_EQ(length->GetMax(), 65);
    EXPECT_EQ(length->GetValue(), 20);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(gauges[row]->GetRange(), 150);
    }
    EXPECT_EQ(rows(), std::vector<RowState>(4, RowState{wxString(), wxString(), 0}));
    EXPECT_TRUE(generate->GetBitmap().IsOk());
    EXPECT_FALSE(log.hasError());
}

// ---- Generating ----------------------------------------------------------------

TEST_F(PasswordPageTest, GenerateFillsFourRowsFromTheChosenPool) {
    // With look-alikes unticked, as by default, the pool keeps characters such as l and 1
    // alongside symbols, space, dash, underscore and brackets.
    const std::string pool = kLowercase + kUppercase + kDigits + kSymbols + " -_" + kBrackets;
    click(generate);
    std::set<wxString> distinct;
    for (int row = 0; row < 4; ++row) {
        const std::string password = fields[row]->GetValue().ToStdString();
        EXPECT_EQ(password.size(), 20u) << password;
        EXPECT_EQ(password.find_first_not_of(pool), std::string::npos) << password;
        distinct.insert(password);
    }
    // Equal passwords among four 20-character draws from this pool are very unlikely, so a shared
    // or reused result shows up here.
    EXPECT_EQ(distinct.size(), 4u) << "the rows are independent";
    expectStrengthShown();
}

// The spin control gives at most 65, and a password above the gauges'
// range fills its gauge rather than leaving it where it stood.
TEST_F(PasswordPageTest, LongestPasswordsFillTheirGauges) {
    // Every gauge must first be below its range. That way the later 150 shows that the long
    // passwords filled the gauges, rather than the gauges having stood there already.
    length->SetValue(8);
    click(generate);
    for (int row = 0; row < 4; ++row) {
        ASSERT_LT(gauges[row]->GetValue(), 150);
    }
    // 80 is above the spin's maximum, and the next check requires the control to hold 65 instead.
    length->SetValue(80);
    EXPECT_EQ(length->GetValue(), 65);
    click(generate);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(fields[row]->GetValue().length(), 65u);
        // stoi reads the leading digits and stops where the unit starts, so a label of 312
        // followed by the unit gives 312.
        EXPECT_GT(std::stoi(bits[row]->GetLabel().ToStdString()), 150) << "estimate below the range";
        EXPECT_EQ(gauges[row]->GetValue(), 150);
    }
    expectStrengthShown();
}

TEST_F(PasswordPageTest, MemorableModeTakesAwayAndGivesBackItsOptions) {
    // The look-alike box is ticked first, so that memorable mode unticking it can be seen.
    similar()->SetValue(true);
    const std::vector<wxCheckBox*> taken = {digits(), special(), minus(), brackets(), underline()};
    const std::vector<wxCheckBox*> kept = {upper(), lower(), space()};

    setChecked(memorable(), true);
    for (wxCheckBox* box : taken) {
        EXPECT_FALSE(box->IsChecked()) << box->GetLabel();
        EXPECT_FALSE(box->IsEnabled()) << box->GetLabel();
    }
    EXPECT_FALSE(similar()->IsChecked());
    EXPECT_TRUE(similar()->IsEnabled());
    for (wxCheckBox* box : kept) {
        EXPECT_TRUE(box->IsChecked() && box->IsEnabled()) << box->GetLabel();
    }

    // Leaving memorable mode enables the taken options again but leaves them unticked.
    setChecked(memorable(), false);
    for (wxCheckBox* box : taken) {
        EXPECT_FALSE(box->IsChecked()) << box->GetLabel();
        EXPECT_TRUE(box->IsEnabled()) << box->GetLabel();
    }
    for (wxCheckBox* box : kept) {
        EXPECT_TRUE(box->IsChecked() && box->IsEnabled()) << box->GetLabel();
    }
}

TEST_F(PasswordPageTest, LookAlikesTickedAgainInMemorableModeReachTheGenerator) {
    // setChecked makes the page react, as the previous test shows. The look-alike box is then
    // ticked again with SetValue, which sends no event.
    setChecked(memorable(), true);
    similar()->SetValue(true);
    // Four passwords of 65 characters give many chances for a stray character to show up.
    length->SetValue(65);
    click(generate);
    // Memorable mode draws from letters and space. With the look-alikes removed, 52 + 1 - 5 = 48
    // characters remain.
    std::string pool = kLowercase + kUppercase + " ";
    pool.erase(std::remove_if(pool.begin(), pool.end(), [](char c) { return kLookAlikes.find(c) != std::string::npos; }),
               pool.end());
    for (int row = 0; row < 4; ++row) {
        const std::string password = fields[row]->GetValue().ToStdString();
        EXPECT_EQ(password.size(), 65u);
        EXPECT_EQ(password.find_first_not_of(pool), std::string::npos) << password;
    }
    expectStrengthShown();
}

// Three digits and the unit, as a user sees them on screen.
TEST_F(PasswordPageTest, BitCountsFitTheirLabelsOnScreen) {
    // The bits labels are 50 pixels wide. The frame must be shown at its intended size, with the
    // page brought up, before textFits measures real text.
    frame->SetClientSize(815, 550);
    frame->Show();
    // Length 65 gives estimates of at least three digits, which the assertion below checks, and
    // that is the widest case.
    length->SetValue(65);
    click(generate);
    ASSERT_TRUE(showPage(*frame, 2));
    for (int row = 0; row < 4; ++row) {
        ASSERT_GE(bits[row]->GetLabel().length(), 3 + texts.translate("TEXT_PASS_BIT").length());
        EXPECT_TRUE(textFits(*bits[row])) << bits[row]->GetLabel();
    }
}

// ---- Refusals --------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Changes the page so that the next generation is refused. It receives the spin and the option
    // boxes in the order of kOptionKeys.
    void (*set)(wxSpinCtrl& length, const std::vector<wxCheckBox*>& boxes);
    const char* message;
};

class GeneratorRefusalTest : public PasswordPageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(GeneratorRefusalTest, ShowsTheGeneratorsMessageAndLeavesThePageAsItWas) {
    // A good generation plus a hand edit give a state that a refused click could overwrite, and
    // rows() must still equal it afterwards.
    click(generate);
    fields[1]->SetValue("edited by hand");
    const std::vector<RowState> before = rows();

    GetParam().set(*length, boxes);
    // The click must raise exactly this error box, with this text, title and style. A missing or
    // different dialog fails the test.
    wxTEST_DIALOG(click(generate),
                  ExpectMessage(GetParam().message, texts.translate("C_MBOX_ERROR"), wxOK | wxICON_ERROR));
    EXPECT_EQ(rows(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GeneratorRefusalTest,
    ::testing::Values(
        Refusal{"LengthZero", [](wxSpinCtrl& length, const std::vector<wxCheckBox*>&) { length.SetValue(0); },
                "Password length must be greater than zero."},
        // Space, dash and underscore alone are no character type.
        Refusal{"NoCharacterType",
                [](wxSpinCtrl&, const std::vector<wxCheckBox*>& boxes) {
                    // 0, 1, 2, 4 and 7 are upper, lower, digits, symbols and brackets, while
                    // space, dash and underscore stay ticked.
                    for (const int i : {0, 1, 2, 4, 7}) {
                        boxes[i]->SetValue(false);
                    }
                },
                "At least one character type must be selected."},
        Refusal{"MemorableWithoutLetters",
                [](wxSpinCtrl&, const std::vector<wxCheckBox*>& boxes) {
                    // Memorable mode already unticks digits, symbols, dash, brackets and
                    // underscore, so clearing upper and lower leaves only space.
                    setChecked(boxes[9], true);
                    boxes[0]->SetValue(false);
                    boxes[1]->SetValue(false);
                },
                "At least one character type must be selected."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Copying -----------------------------------------------------------------------

void putOnClipboard(const wxString& text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    // wxTheClipboard takes ownership of the data object passed to SetData.
    ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(text)));
    wxTheClipboard->Close();
}

class CopyTest : public PasswordPageTest {
protected:
    void SetUp() override {
        PasswordPageTest::SetUp();
        // The clipboard tests need a working X display and stop here without one.
        ASSERT_TRUE(x.ok());
        click(generate);
        // This marks the clipboard, so a copy that does nothing can be seen to leave it unchanged.
        putOnClipboard("before");
    }

    XDisplay x;
};

TEST_F(CopyTest, ButtonThreeCopiesTheThirdFieldAsEdited) {
    // Text typed at the end stands for a hand edit, showing that the button copies the field's
    // current text.
    fields[2]->SetInsertionPointEnd();
    fields[2]->WriteText(" & more");
    const wxString edited = fields[2]->GetValue();
    ASSERT_TRUE(edited.EndsWith(" & more"));
    click(copies[2]);
    EXPECT_EQ(clipboardText(), edited);
}

TEST_F(CopyTest, EmptyFieldCopiesEmptyText) {
    fields[3]->Clear();
    click(copies[3]);
    EXPECT_EQ(clipboardText(), wxString());
    // Even empty text makes the program own the clipboard, so it still replaces the earlier text.
    EXPECT_NE(x.clipboardOwner(), 0u);
}

TEST_F(CopyTest, UnknownIdChangesNothing) {
    // 999 and 1004 lie just outside ids 1000 to 1003, and wxID_ANY is -1.
    for (const int id : {999, 1004, int(wxID_ANY)}) {
        click(copies[0], id);
        EXPECT_EQ(clipboardText(), "before") << id;
    }
}

TEST_F(CopyTest, CopiedPasswordIsWithdrawnAtExit) {
    click(copies[0]);
    ASSERT_EQ(clipboardText(), fields[0]->GetValue());
    ASSERT_NE(x.clipboardOwner(), 0u);
    auto* app = dynamic_cast<EncryptApp*>(wxTheApp);
    ASSERT_NE(app, nullptr);
    // OnExit is called directly, and afterwards the clipboard must have no owner, so the copied
    // password is gone from it.
    EXPECT_EQ(app->OnExit(), 0);
    EXPECT_EQ(x.clipboardOwner(), 0u);
}

// ---- Copying from a password field ------------------------------------------

// A copy or cut from a password field goes the copy buttons' way: the same
// window of the program's then owns the clipboard, not the field's own.
class FieldCopyTest : public CopyTest {
protected:
    void SetUp() override {
        CopyTest::SetUp();
        // A copy-button copy records which of the program's windows takes the clipboard. Field
        // copies are compared against this window later.
        click(copies[3]);
        buttonsOwner = x.clipboardOwner();
        ASSERT_NE(buttonsOwner, 0u);
        // Another program's since, so that a copy has to take it back.
        x.takeClipboard();
        // settle polls until the owner has changed. Without this wait, a later copy could find the
        // buttons' owner still in place and pass without doing anything.
        ASSERT_TRUE(settle([&] { return x.clipboardOwner() != buttonsOwner; }));
    }

    XDisplay::WindowId buttonsOwner = 0;
};

struct FieldCopy {
    const char* name;
    const char* signal;
    long from;
    long to; // -1: to the end
};

// gtest uses this to name the parameter in failure messages.
void PrintTo(const FieldCopy& copy, std::ostream* out) {
    *out << copy.name;
}

class PasswordFieldCopyTest : public FieldCopyTest, public ::testing::WithParamInterface<FieldCopy> {};

TEST_P(PasswordFieldCopyTest, PutsTheSelectionOnTheClipboardLikeTheCopyButton) {
    wxTextCtrl* field = fields[1];
    const wxString password = field->GetValue();
    ASSERT_EQ(password.length(), 20u);
    // A negative end selects through the last position, giving 0 to 20 for CopyAll.
    const long to = GetParam().to < 0 ? field->GetLastPosition() : GetParam().to;
    field->SetSelection(GetParam().from, to);
    // Mid takes a start and a count, so 3 to 9 selects six characters starting at index 3.
    const wxString selected = password.Mid(GetParam().from, to - GetParam().from);
    const bool cut = std::string(GetParam().signal) == "cut-clipboard";

    copyFrom(field, GetParam().signal);
    EXPECT_EQ(x.clipboardOwner(), buttonsOwner);
    EXPECT_EQ(clipboardText(), selected);
    // A cut removes the selection: with 0 to 5 the field keeps the last 15 characters.
    EXPECT_EQ(field->GetValue(), cut ? password.Left(GetParam().from) + password.Mid(to) : password);
}

INSTANTIATE_TEST_SUITE_P(Selections, PasswordFieldCopyTest,
                         ::testing::Values(FieldCopy{"CopyAll", "copy-clipboard", 0, -1},
                                           FieldCopy{"CopyPart", "copy-clipboard", 3, 9},
                                           FieldCopy{"CutPart", "cut-clipboard", 0, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldCopyTest, NothingSelectedCopiesAndCutsNothing) {
    const wxString password = fields[1]->GetValue();
    const XDisplay::WindowId other = x.clipboardOwner();
    // 4 to 4 is an empty selection placed at position 4.
    fields[1]->SetSelection(4, 4);
    for (const char* signal : {"copy-clipboard", "cut-clipboard"}) {
        copyFrom(fields[1], signal);
        // The predicate never holds, so this only lets pending events run before the owner is
        // checked.
        settle([] { return false; }, 0.1);
        // The owner must still be the window that took the clipboard in SetUp.
        EXPECT_EQ(x.clipboardOwner(), other) << signal;
        EXPECT_EQ(fields[1]->GetValue(), password) << signal;
    }
}

// A digest's field keeps the toolkit's own copy.
TEST_F(FieldCopyTest, ADigestIsCopiedTheFieldsOwnWay) {
    wxTextCtrl* digest = EncryptFrameTestPeer(*frame).sha256Output();
    ASSERT_NE(digest, nullptr);
    // The text is only set, selected and read back from the clipboard.
    const wxString text = "8F434346648F6B96DF89DDA901C5176B10A6D83961DD3C1AC88B59B2DC327AA4";
    digest->SetValue(text);
    digest->SelectAll();
    copyFrom(digest, "copy-clipboard");
    EXPECT_EQ(clipboardText(), text);
    // Here the field's own copy took the clipboard, so its owner differs from the copy buttons'
    // window, unlike in PasswordFieldCopyTest.
    EXPECT_NE(x.clipboardOwner(), buttonsOwner);
}

} // namespace
