// The mouse-entropy dialog: what a motion adds, when the collection is
// tested, that a passing collection ends it with its bytes, and that the user
// can give up, which ends it without any.

#include "tests/ui_window/RunTestSupport.h"

#include "engine/Randomness.h"
#include "ui/EntropyDialog.h"

#include <wx/app.h>
#include <wx/gauge.h>

#include <functional>
#include <random>

using namespace uitest;

namespace {

class EntropyDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = new EntropyDialog(nullptr, wxID_ANY, "Mouse entropy");
        panel = dialog->GetChildren().GetFirst()->GetData();
        for (wxWindow* child : panel->GetChildren()) {
            if (auto* g = wxDynamicCast(child, wxGauge)) {
                gauge = g;
            }
        }
        ASSERT_NE(gauge, nullptr);
    }
    void TearDown() override { destroyWindow(dialog); }

    void move(int x, int y) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(wxPoint(x, y));
        motion.SetEventObject(panel);
        panel->ProcessWindowEvent(motion);
    }

    AppFolder folder;
    EntropyDialog* dialog = nullptr;
    wxWindow* panel = nullptr;
    wxGauge* gauge = nullptr;
};

TEST_F(EntropyDialogTest, EachMotionAddsItsPositionsLowBytes) {
    move(300, 7);
    EXPECT_EQ(dialog->m_bytes, SecureBytes({44, 7}));
    EXPECT_EQ(gauge->GetValue(), 2);
    move(-1, 511);
    EXPECT_EQ(dialog->m_bytes, SecureBytes({44, 7, 255, 255}));
    EXPECT_EQ(gauge->GetValue(), 4);
    EXPECT_EQ(gauge->GetRange(), 2048);
}

TEST_F(EntropyDialogTest, AFailingCollectionIsTestedAt2048BytesAndStartsAgain) {
    // Two points only: never random enough.
    for (int i = 0; i < 1023; ++i) {
        move(10 + i % 2, 10);
    }
    EXPECT_EQ(dialog->m_bytes.size(), 2046u);
    EXPECT_EQ(gauge->GetValue(), 2046);
    ASSERT_FALSE(testRandomness(SecureBytes(2048, 10)));

    move(10, 10);
    EXPECT_TRUE(dialog->m_bytes.empty());
    EXPECT_EQ(gauge->GetValue(), 0);
    move(10, 10);
    EXPECT_EQ(dialog->m_bytes.size(), 2u);
}

// Movements too small to ever pass must not trap the user: Escape, and a
// close request from the close box or the window manager, end the real
// modal show without bytes.
TEST_F(EntropyDialogTest, EscapeOrACloseRequestEndsItWithoutBytes) {
    const struct {
        const char* name;
        std::function<void()> giveUp;
    } cases[] = {
        {"Escape",
         [this] {
             wxKeyEvent escape(wxEVT_CHAR_HOOK);
             escape.m_keyCode = WXK_ESCAPE;
             escape.SetEventObject(dialog);
             dialog->ProcessWindowEvent(escape);
         }},
        {"the close box", [this] { dialog->Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::function<void()> act = [&] {
            if (!dialog->IsModal()) {
                wxTheApp->CallAfter(act);
                return;
            }
            for (int i = 0; i < 100; ++i) {
                move(10 + i % 2, 10);
            }
            c.giveUp();
        };
        wxTheApp->CallAfter(act);
        const ShowDialogsForReal forReal;
        EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(dialog->m_bytes.empty());
        EXPECT_FALSE(dialog->IsShown());
    }
}

// A real modal show, fed by a virtual mouse from its own event loop.
TEST_F(EntropyDialogTest, APassingCollectionEndsTheModalShowWith2048Bytes) {
    std::mt19937 random(5);
    int motions = 0;
    std::function<void()> feed = [&] {
        if (!dialog->IsModal()) {
            return;
        }
        for (int i = 0; i < 64 && dialog->IsModal(); ++i, ++motions) {
            move(static_cast<int>(random() % 800), static_cast<int>(random() % 540));
        }
        if (motions > 20000) {
            dialog->EndModal(wxID_CANCEL); // never ended itself
            return;
        }
        wxTheApp->CallAfter(feed);
    };
    wxTheApp->CallAfter(feed);
    const ShowDialogsForReal forReal;
    dialog->ShowModal();
    EXPECT_LE(motions, 20000);
    EXPECT_EQ(dialog->m_bytes.size(), 2048u);
    EXPECT_TRUE(testRandomness(dialog->m_bytes));
    EXPECT_FALSE(dialog->IsShown());
}

} // namespace
