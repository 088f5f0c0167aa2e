// The encryption page's option handlers, driven by the events of their
// controls.

#include "tests/ui_window/RunTestSupport.h"
#include "tests/support/XDisplay.h"

#include "ui/EncryptFrame.h"
#include "ui/Localization.h"
#include "ui/OwnClipboard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>
#include <zxcvbn.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Builds the program's frame with no run behind it and checks how the encryption page's option
// controls react to their own events. Each fixture copies the page's control pointers out of an
// EncryptionPage view and then drives them through setChecked or SetValue, so the frame's handlers
// run as if a person had used them. Message boxes are caught by wxTEST_DIALOG against texts
// translated from the English language file. The copy tests also need a live X display, because
// they check which window owns the clipboard. kCiphers and kKdfs are the choice lists with the
// settings header ticked; unticked, "Auto" comes first.
const std::vector<wxString> kCiphers = {"AES-256/GCM", "Serpent/GCM", "Twofish/GCM", "Camellia-256/GCM"};
const std::vector<wxString> kKdfs = {"Argon2id", "Scrypt"};

// Copies the items in index order, so whole lists, order included, compare with one EXPECT_EQ.
std::vector<wxString> itemsOf(const wxChoice& choice) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < choice.GetCount(); ++i) {
        items.push_back(choice.GetString(i));
    }
    return items;
}

// SetUp makes the frame, loads the translations and asserts that every control was found, so no
// test dereferences a null control.
class EncryptionPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new EncryptFrame("Quorvane v. 1.0.0");
        // The path is relative, so the tests must run from a folder that holds files/languages.
        ASSERT_TRUE(texts.load_file("files/languages/en.xml"));
        const EncryptionPage controls(*frame);
        password = controls.password;
        confirm = controls.confirm;
        unhide = controls.unhideBox;
        strength = controls.passwordStrength;
        keyFileButton = controls.keyFileButton;
        keyFileLabel = controls.keyFileLabel;
        cipher = controls.cipher;
        kdf = controls.kdf;
        header = controls.headerBox;
        compress = controls.compressBox;
        keyFile = controls.keyFileBox;
        userRng = controls.mouseBox;
        jitterRng = controls.jitterBox;
        ASSERT_TRUE(password && confirm && unhide && strength && keyFileButton && keyFileLabel && cipher && kdf &&
                    header && compress && keyFile && userRng && jitterRng);
    }
    void TearDown() override { destroyWindow(frame); }

    // Caption "Message" and wxOK | wxCENTRE must match the box exactly for wxTEST_DIALOG to accept
    // it.
    ExpectMessage headerAlert() const { return ExpectMessage(texts.translate("C_MBOX_HEADER_ALERT"), "Message", wxOK | wxCENTRE); }

    // Every tick from the unticked state must show the alert once; wxTEST_DIALOG fails the test if
    // it does not.
    void tickHeader() { wxTEST_DIALOG(setChecked(header, true), headerAlert()); }

    AppFolder folder;
    CapturedLog log;
    Localization texts;
    EncryptFrame* frame = nullptr;
    wxTextCtrl* password = nullptr;
    wxTextCtrl* confirm = nullptr;
    wxCheckBox* unhide = nullptr;
    wxGauge* strength = nullptr;
    wxButton* keyFileButton = nullptr;
    wxStaticText* keyFileLabel = nullptr;
    wxChoice* cipher = nullptr;
    wxChoice* kdf = nullptr;
    wxCheckBox* header = nullptr;
    wxCheckBox* compress = nullptr;
    wxCheckBox* keyFile = nullptr;
    wxCheckBox* userRng = nullptr;
    wxCheckBox* jitterRng = nullptr;
};

// ---- Password strength ------------------------------------------------------

int expectedGauge(const wxString& text) {
    // The gauge is expected to show zxcvbn's entropy in bits, computed on the UTF-8 bytes,
    // truncated and capped at 100: 45.7 bits gives 45, 130 gives 100.
    const double bits = ZxcvbnMatch(text.utf8_str().data(), nullptr, nullptr);
    return bits >= 100 ? 100 : static_cast<int>(std::trunc(bits));
}

TEST_F(EncryptionPageTest, StrengthGaugeShowsTheWholeBitsOfThePasswordField) {
    // A dictionary word, two middling ones (one estimated on its UTF-8
    // bytes: its Latin-1 bytes would score less) and one far above the
    // gauge's range.
    const struct {
        wxString text;
        bool full;
    } passwords[] = {
        {"password", false},
        {"Tr0ub4dor&3", false},
        {wxString::FromUTF8("K\xc3\xa4tzchen7"), false},
        {"q8#Lz!v2@Rm9$Wx4^Tn7&Kp3*Hs6(Jd1)Fb5_Yc0+Gu8=Ne2", true},
        {"Tr0ub4dor&3", false},
    };
    // The list ends on an earlier middling password, so the gauge must also fall back from 100 and
    // not only rise.
    for (const auto& [text, full] : passwords) {
        SCOPED_TRACE(text.utf8_str().data());
        password->SetValue(text);
        const int expected = expectedGauge(text);
        EXPECT_EQ(strength->GetValue(), expected);
        // Checks that each case lands on the intended side of the cap, so the list keeps testing
        // both sides.
        EXPECT_EQ(expected == 100, full);
    }
}

TEST_F(EncryptionPageTest, ConfirmationFieldNeverChangesTheEstimate) {
    password->SetValue("Tr0ub4dor&3");
    const int estimate = strength->GetValue();
    // A nonzero start makes the later drop to zero a real change.
    ASSERT_GT(estimate, 0);
    confirm->SetValue("q8#Lz!v2@Rm9$Wx4^Tn7&Kp3*Hs6(Jd1)Fb5_Yc0+Gu8=Ne2");
    EXPECT_EQ(strength->GetValue(), estimate);
    // Emptying the password field empties the gauge, confirmation or not.
    password->SetValue(wxString());
    EXPECT_EQ(strength->GetValue(), 0);
    confirm->SetValue("still typed");
    EXPECT_EQ(strength->GetValue(), 0);
}

// ---- Show password -----------------------------------------------------------

TEST_F(EncryptionPageTest, ShowPasswordSwitchesBothFieldsAndKeepsTheirText) {
    password->SetValue("secret one");
    confirm->SetValue("secret two");
    // Two rounds of on and off test each direction twice, starting from the hidden state.
    for (const bool shown : {true, false, true, false}) {
        setChecked(unhide, shown);
        for (wxTextCtrl* field : {password, confirm}) {
            // On GTK a single-line wxTextCtrl is a GtkEntry, so its visibility and mask character
            // can be read directly.
            GtkEntry* entry = GTK_ENTRY(field->GetHandle());
            EXPECT_EQ(static_cast<bool>(gtk_entry_get_visibility(entry)), shown);
            if (!shown) {
                EXPECT_EQ(gtk_entry_get_invisible_char(entry), static_cast<gunichar>('*'));
            }
        }
        EXPECT_EQ(password->GetValue(), "secret one");
        EXPECT_EQ(confirm->GetValue(), "secret two");
    }
}

// ---- Copying from the password fields --------------------------------------------

// A copy or a cut (the signal of the parameter) in either password field,
// while another program owns the clipboard.
class EncryptionPasswordCopyTest : public EncryptionPageTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Before each test the program itself owns the clipboard holding "before"; its owner window is
    // kept to recognise the program's later copies.
    void SetUp() override {
        EncryptionPageTest::SetUp();
        ASSERT_TRUE(x.ok());
        // The window through which the program offers what it copies.
        ASSERT_TRUE(offerOnClipboard("before"));
        programsOwner = x.clipboardOwner();
        ASSERT_NE(programsOwner, 0u);
        password->SetValue("secret one");
        confirm->SetValue("secret two");
    }

    // Hands the clipboard to another program.
    void takeClipboard() {
        // Waits until the X server reports the new owner, so a later owner check cannot see a
        // stale value.
        other = x.takeClipboard();
        ASSERT_TRUE(settle([&] { return x.clipboardOwner() == other; }));
    }

    bool cuts() const { return std::string(GetParam()) == "cut-clipboard"; }

    XDisplay x;
    XDisplay::WindowId programsOwner = 0;
    XDisplay::WindowId other = 0;
};

TEST_P(EncryptionPasswordCopyTest, ShownPasswordGoesTheCopyButtonsWay) {
    setChecked(unhide, true);
    for (wxTextCtrl* field : {password, confirm}) {
        SCOPED_TRACE(field == password ? "password" : "confirmation");
        takeClipboard();
        const wxString before = field->GetValue();
        // Selects the first six characters, "secret"; a cut then leaves " one" or " two", which is
        // what Mid(6) gives.
        field->SetSelection(0, 6);
        copyFrom(field, GetParam());
        // The copy must come back through the program's own clipboard window, not through another
        // window.
        EXPECT_EQ(x.clipboardOwner(), programsOwner);
        EXPECT_EQ(clipboardText(), "secret");
        EXPECT_EQ(field->GetValue(), cuts() ? before.Mid(6) : before);
    }
}

// GTK's own copy refuses a hidden text, and so does the program's.
TEST_P(EncryptionPasswordCopyTest, HiddenPasswordIsNeitherCopiedNorCut) {
    takeClipboard();
    for (wxTextCtrl* field : {password, confirm}) {
        SCOPED_TRACE(field == password ? "password" : "confirmation");
        const wxString before = field->GetValue();
        field->SelectAll();
        copyFrom(field, GetParam());
        // The predicate is never true, so this only runs the event loop for 0.1 s, which gives a
        // late clipboard claim time to show up.
        settle([] { return false; }, 0.1);
        // The other program still owns the clipboard, so nothing was offered.
        EXPECT_EQ(x.clipboardOwner(), other);
        EXPECT_EQ(field->GetValue(), before);
    }
}

// Names the instances Copy and Cut, because gtest names allow no hyphen.
INSTANTIATE_TEST_SUITE_P(Signals, EncryptionPasswordCopyTest, ::testing::Values("copy-clipboard", "cut-clipboard"),
                         [](const auto& info) { return std::string(info.param) == "cut-clipboard" ? "Cut" : "Copy"; });

// ---- Settings header ---------------------------------------------------------

TEST_F(EncryptionPageTest, TickingHeaderRemovesAutoPicksAtRandomAndAlertsOnce) {
    // Index 3 and both choices disabled are a state that the tick must change: it must pick again
    // and enable both.
    cipher->SetSelection(3);
    cipher->Disable();
    kdf->Disable();
    tickHeader();
    EXPECT_EQ(itemsOf(*cipher), kCiphers);
    EXPECT_EQ(itemsOf(*kdf), kKdfs);
    EXPECT_GE(cipher->GetSelection(), 0);
    EXPECT_LT(cipher->GetSelection(), 4);
    EXPECT_GE(kdf->GetSelection(), 0);
    EXPECT_LT(kdf->GetSelection(), 2);
    EXPECT_TRUE(cipher->IsEnabled());
    EXPECT_TRUE(kdf->IsEnabled());

    // A second event in the ticked state changes nothing and shows nothing.
    const int cipherPick = cipher->GetSelection();
    const int kdfPick = kdf->GetSelection();
    // This runs outside wxTEST_DIALOG, so an alert shown a second time would fail the test.
    setChecked(header, true);
    EXPECT_EQ(itemsOf(*cipher), kCiphers);
    EXPECT_EQ(itemsOf(*kdf), kKdfs);
    EXPECT_EQ(cipher->GetSelection(), cipherPick);
    EXPECT_EQ(kdf->GetSelection(), kdfPick);
}

TEST_F(EncryptionPageTest, UntickingHeaderRestoresAutoSelectedWithoutAlert) {
    tickHeader();
    cipher->SetSelection(2);
    kdf->SetSelection(1);
    cipher->Disable();
    setChecked(header, false);
    // Unticking puts "Auto" back in front of the same items and selects it.
    const std::vector<wxString> withAutoCiphers = {"Auto", kCiphers[0], kCiphers[1], kCiphers[2], kCiphers[3]};
    const std::vector<wxString> withAutoKdfs = {"Auto", kKdfs[0], kKdfs[1]};
    EXPECT_EQ(itemsOf(*cipher), withAutoCiphers);
    EXPECT_EQ(itemsOf(*kdf), withAutoKdfs);
    EXPECT_EQ(cipher->GetSelection(), 0);
    EXPECT_EQ(kdf->GetSelection(), 0);
    EXPECT_FALSE(cipher->IsEnabled()) << "unticking leaves the enabled state alone";

    // Repeated in the unticked state: still one "Auto" each.
    setChecked(header, false);
    EXPECT_EQ(itemsOf(*cipher), withAutoCiphers);
    EXPECT_EQ(itemsOf(*kdf), withAutoKdfs);
}

TEST_F(EncryptionPageTest, HeaderPickReachesEveryCipherAndEveryKeyDerivation) {
    std::set<int> ciphers;
    std::set<int> kdfs;
    // At most 120 rounds, and the loop stops as soon as every cipher index and both key derivation
    // indexes have been seen.
    for (int round = 0; round < 120 && (ciphers.size() < 4 || kdfs.size() < 2); ++round) {
        tickHeader();
        ASSERT_EQ(itemsOf(*cipher), kCiphers);
        ASSERT_EQ(itemsOf(*kdf), kKdfs);
        ciphers.insert(cipher->GetSelection());
        kdfs.insert(kdf->GetSelection());
        setChecked(header, false);
        // Five and three items show that each untick added "Auto" back once.
        ASSERT_EQ(cipher->GetCount(), 5u);
        ASSERT_EQ(kdf->GetCount(), 3u);
    }
    EXPECT_EQ(ciphers, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(kdfs, (std::set<int>{0, 1}));
}

// ---- Compression alert -------------------------------------------------------

TEST_F(EncryptionPageTest, CompressionAlertOnUntickOnly) {
    // Starting ticked, each untick shows the alert; the ticks run outside wxTEST_DIALOG, so an
    // alert on ticking would fail.
    setChecked(compress, true);
    for (int i = 0; i < 2; ++i) {
        wxTEST_DIALOG(setChecked(compress, false),
                      ExpectMessage(texts.translate("C_MBOX_COMPRESS_ALERT"), "Message", wxOK | wxCENTRE));
        setChecked(compress, true);
    }
    EXPECT_TRUE(compress->IsChecked());
}

// ---- Random sources ----------------------------------------------------------

struct RngCase {
    const char* name;
    bool jitter;      // the box whose event is sent: jitter, else mouse
    bool ticked;      // its new state
    bool otherBefore; // the other box's state before
    // The other box's expected state after the event.
    bool otherAfter;
};

class RandomSourceTest : public EncryptionPageTest, public ::testing::WithParamInterface<RngCase> {};

TEST_P(RandomSourceTest, TickingOneUnticksTheOther) {
    const RngCase& c = GetParam();
    wxCheckBox* box = c.jitter ? jitterRng : userRng;
    wxCheckBox* other = c.jitter ? userRng : jitterRng;
    // SetValue sends no event, so these only set the starting state; setChecked then sends the one
    // event under test.
    other->SetValue(c.otherBefore);
    box->SetValue(!c.ticked);
    setChecked(box, c.ticked);
    EXPECT_EQ(box->IsChecked(), c.ticked);
    EXPECT_EQ(other->IsChecked(), c.otherAfter);
}

// Only a tick clears the other box; unticking either one leaves the other ticked.
INSTANTIATE_TEST_SUITE_P(Transitions, RandomSourceTest,
                         ::testing::Values(RngCase{"TickJitterUnticksMouse", true, true, true, false},
                                           RngCase{"TickMouseUnticksJitter", false, true, true, false},
                                           RngCase{"UntickJitterLeavesMouse", true, false, true, true},
                                           RngCase{"UntickMouseLeavesJitter", false, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Key file ----------------------------------------------------------------

TEST_F(EncryptionPageTest, KeyFileBoxEnablesButtonAndLabelAndUntickEmptiesTheLabel) {
    setChecked(keyFile, true);
    EXPECT_TRUE(keyFileButton->IsEnabled());
    EXPECT_TRUE(keyFileLabel->IsEnabled());

    // An ampersand in the path shows the label is cleared whatever it holds.
    keyFileLabel->SetLabelText("/tmp/key & more");
    setChecked(keyFile, false);
    EXPECT_FALSE(keyFileButton->IsEnabled());
    EXPECT_FALSE(keyFileLabel->IsEnabled());
    EXPECT_EQ(keyFileLabel->GetLabel(), wxString());

    // Ticking again does not bring the old path back.
    setChecked(keyFile, true);
    EXPECT_TRUE(keyFileButton->IsEnabled());
    EXPECT_TRUE(keyFileLabel->IsEnabled());
    EXPECT_EQ(keyFileLabel->GetLabel(), wxString());
}

} // namespace
