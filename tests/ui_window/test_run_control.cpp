// Starting runs on workers, the page's state during and after a run, Stop,
// overlapping runs and closing the window during a run or a hash.

#include "tests/ui_window/RunTestSupport.h"

#include "tests/support/FileGate.h"

#include "ui/EncryptFrame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace uitest;
namespace fs = std::filesystem;

namespace {

class RunControlTest : public RunFixture {};

TEST_F(RunControlTest, ARunDisablesThePageButStopAndTheGaugesUntilItsCompletion) {
    for (const bool keyFileTicked : {false, true}) {
        SCOPED_TRACE(keyFileTicked ? "key-file box ticked" : "key-file box unticked");
        setChecked(ui->keyFileBox, keyFileTicked);

        // The flow stops at its first check; until the GUI thread runs its
        // operations, the run is still active.
        click(ui->encryptButton);
        for (const wxWindow* child : ui->page->GetChildren()) {
            const bool kept = child == ui->stopButton || wxDynamicCast(child, wxGauge) != nullptr;
            EXPECT_EQ(child->IsThisEnabled(), kept) << child->GetClassInfo()->GetClassName();
        }
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_TRUE(page(*frame, i)->IsEnabled()) << "page " << i;
        }

        wxTEST_DIALOG(waitForRunEnd(), passwordEmptyMessage());
        // Everything is enabled again, the key-file label too; only the
        // key-file button follows its box.
        for (const wxWindow* child : ui->page->GetChildren()) {
            EXPECT_EQ(child->IsThisEnabled(), child != ui->keyFileButton || keyFileTicked)
                << child->GetClassInfo()->GetClassName();
        }
    }
}

} // namespace

namespace {

class RunWhileAskedTest : public RunFixture {
protected:
    // Two inputs whose second output exists, so the run asks about it after
    // writing the first.
    void prepare() {
        fs::create_directory(work / "in");
        for (const char* name : {"a", "b"}) {
            inputs.push_back(work / "in" / name);
            testsupport::writeFile(inputs.back(), std::string("content of ") + name);
        }
        selectFiles(inputs);
        secondOutput = work / "in" / "2_b";
        testsupport::writeFile(secondOutput, "older");
        setPassword("pw");
    }

    ExpectMessage question() const {
        return overwriteQuestion(text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + secondOutput.string(), wxID_YES);
    }

    bool frameGone() const { return wxTopLevelWindows.Find(static_cast<wxWindow*>(frame)) == nullptr; }

    wxButton* hashButton() const { return keyedChild<wxButton>(page(*frame, 1), "BUTTON_OPEN_FILE"); }

    // A close that is taken shows at once: no page can be used, and the
    // pointer is busy.
    void expectClosingShown() const {
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FALSE(page(*frame, i)->IsEnabled()) << "page " << i;
        }
        EXPECT_TRUE(wxIsBusy());
    }

    std::vector<fs::path> inputs;
    fs::path secondOutput;
};

TEST_F(RunWhileAskedTest, AnotherRunCannotStartAndAHashThatEndsDoesNotEnableThePage) {
    prepare();
    wxButton* hashButton = this->hashButton();
    ASSERT_NE(hashButton, nullptr);
    wxTEST_DIALOG(
        {
            click(ui->encryptButton);
            ASSERT_TRUE(waitForRunEnd());
        },
        WhileShown(question(), [&] {
            click(ui->encryptButton); // ignored: a run is active
            click(ui->decryptButton);
            // A hash starts beside it and ends (its file dialog cancelled)
            // while the encryption waits for its answer.
            click(hashButton);
            settle([&] { return hashButton->IsThisEnabled(); });
            EXPECT_FALSE(ui->encryptButton->IsThisEnabled());
            EXPECT_FALSE(ui->password->IsThisEnabled());
        }),
        ChooseFiles({}, wxID_CANCEL));
    EXPECT_TRUE(ui->encryptButton->IsThisEnabled());
    EXPECT_NE(testsupport::readFile(secondOutput), testsupport::Bytes({'o', 'l', 'd', 'e', 'r'}));
}

// A Stop counts for the run it was pressed during: one pressed during a
// hash, which cannot be stopped, or while idle, must not end the next run
// before its first file without a word.
TEST_F(RunWhileAskedTest, AStopDuringAHashOrWhileIdleDoesNotStopTheNextRun) {
    prepare();
    wxButton* hashButton = this->hashButton();
    ASSERT_NE(hashButton, nullptr);
    wxTEST_DIALOG(
        {
            click(hashButton);
            click(ui->stopButton);
            ASSERT_TRUE(waitForRunEnd());
        },
        ChooseFiles({}, wxID_CANCEL));
    click(ui->stopButton);
    wxTEST_DIALOG(
        {
            click(ui->encryptButton);
            ASSERT_TRUE(waitForRunEnd());
        },
        question());
    EXPECT_TRUE(fs::exists(work / "in" / "1_a"));
    EXPECT_NE(testsupport::readFile(secondOutput), testsupport::Bytes({'o', 'l', 'd', 'e', 'r'}));
    EXPECT_TRUE(ui->password->IsEmpty());
}

TEST_F(RunWhileAskedTest, ClosingDuringARunStopsItAfterItsFileAndThenCloses) {
    prepare();
    wxButton* hasher = hashButton();
    ASSERT_NE(hasher, nullptr);
    wxTEST_DIALOG(
        {
            click(ui->encryptButton);
            ASSERT_TRUE(settle([&] { return frameGone(); }, 60));
        },
        WhileShown(question(), [&] {
            EXPECT_FALSE(frame->Close()); // as the window manager's close box asks
            EXPECT_FALSE(frameGone());
            expectClosingShown();
            click(hasher); // starts nothing: a hash would ask for its file
        }));
    frame = nullptr;
    EXPECT_FALSE(wxIsBusy()) << "the busy pointer outlived the window";
    // The first file was finished; the run stopped before the second.
    EXPECT_TRUE(fs::exists(work / "in" / "1_a"));
    EXPECT_EQ(testsupport::readFile(secondOutput), testsupport::Bytes({'o', 'l', 'd', 'e', 'r'}));
}

// A close during a hash is taken at once too. The hash ends before its next
// digest, here the first one of the file just chosen, and the window goes.
TEST_F(RunWhileAskedTest, ClosingDuringAHashEndsItBeforeItsNextDigestAndCloses) {
    const fs::path file = work / "data";
    testsupport::writeFile(file, testsupport::pseudoRandomBytes(100000));
    wxButton* hasher = hashButton();
    ASSERT_NE(hasher, nullptr);
    // What the first digest field shows as the window goes.
    wxControl* field = EncryptFrameTestPeer(*frame).digestFields().front();
    wxString shownAtClose = "(never destroyed)";
    field->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        shownAtClose = field->GetLabelText();
        event.Skip();
    });
    wxTEST_DIALOG(
        {
            click(hasher);
            ASSERT_TRUE(settle([&] { return frameGone(); }, 60));
        },
        WhileChoosing(ChooseFiles({file}), [&] {
            EXPECT_FALSE(frame->Close());
            expectClosingShown();
            click(ui->encryptButton); // starts nothing: it would say that the password is empty
        }));
    frame = nullptr;
    EXPECT_EQ(shownAtClose, "");
    EXPECT_FALSE(wxIsBusy()) << "the busy pointer outlived the window";
}

// Takes a close, as the window manager's close box asks for it, just before
// the GUI thread runs the first operation a worker hands it once `when`
// holds: the close comes while that operation waits for its turn.
class CloseBeforeNextOperation : public wxEventFilter {
public:
    CloseBeforeNextOperation(wxWindow& window, std::function<bool()> when) : window_(window), when_(std::move(when)) {
        wxEvtHandler::AddFilter(this);
    }
    ~CloseBeforeNextOperation() override { wxEvtHandler::RemoveFilter(this); }
    CloseBeforeNextOperation(const CloseBeforeNextOperation&) = delete;
    CloseBeforeNextOperation& operator=(const CloseBeforeNextOperation&) = delete;

    bool taken() const { return taken_; }

    int FilterEvent(wxEvent& event) override {
        // The workers' operations are the deferred calls on the application.
        if (!tried_ && event.GetEventType() == wxEVT_ASYNC_METHOD_CALL && event.GetEventObject() == wxTheApp &&
            when_()) {
            tried_ = true;
            taken_ = !window_.Close();
        }
        return Event_Skip;
    }

private:
    wxWindow& window_;
    std::function<bool()> when_;
    bool tried_ = false;
    bool taken_ = false;
};

// What an encryption run meets next after it has reset the gauge, when the
// close comes just then, and whether its output is left as it was.
struct AfterClose {
    const char* name;
    std::function<void(EncryptionPage& ui, const fs::path& input, const fs::path& output)> prepare;
    bool outputKept;
};

void PrintTo(const AfterClose& c, std::ostream* out) {
    *out << c.name;
}

class AfterACloseTest : public RunFixture, public ::testing::WithParamInterface<AfterClose> {};

// Once a close is taken, a run shows nothing more and asks nothing more, so
// that nothing holds the closing window, and the keys with it, until someone
// answers: a question counts as No, the entropy dialog as given up. The run
// ends as it would, and the window goes by itself. Any dialog shown fails
// the test.
TEST_P(AfterACloseTest, ARunShowsAndAsksNothingMore) {
    fs::create_directory(work / "in");
    const fs::path input = work / "in" / "a";
    const fs::path output = outputFor(input, 0);
    testsupport::writeFile(input, "content");
    selectFiles({input});
    setPassword("pw");
    GetParam().prepare(*ui, input, output);
    ui->progress->SetValue(37);
    const testsupport::Bytes before = fs::exists(output) ? testsupport::readFile(output) : testsupport::Bytes();
    {
        const CloseBeforeNextOperation close(*frame, [&] { return ui->progress->GetValue() == 0; });
        click(ui->encryptButton);
        ASSERT_TRUE(settle([&] { return wxTopLevelWindows.Find(static_cast<wxWindow*>(frame)) == nullptr; }, 60));
        EXPECT_TRUE(close.taken());
    }
    frame = nullptr;
    if (GetParam().outputKept) {
        EXPECT_EQ(testsupport::readFile(output), before);
    } else {
        EXPECT_FALSE(fs::exists(output));
    }
}

const AfterClose kAfterClose[] = {
    {"TheEntropyDialog", [](EncryptionPage& ui, const fs::path&, const fs::path&) { setChecked(ui.mouseBox, true); },
     false},
    {"AFileThatCannotBeOpened", [](EncryptionPage&, const fs::path& input, const fs::path&) { fs::remove(input); },
     false},
    {"AnExistingOutput",
     [](EncryptionPage&, const fs::path&, const fs::path& output) { testsupport::writeFile(output, "older"); }, true},
};
INSTANTIATE_TEST_SUITE_P(RunControl, AfterACloseTest, ::testing::ValuesIn(kAfterClose),
                         [](const ::testing::TestParamInfo<AfterClose>& info) { return std::string(info.param.name); });

TEST_F(RunFixture, AFlowThatFailsIsReportedAndThePageComesBack) {
    fs::create_directory(work / "in");
    testsupport::writeFile(work / "in" / "a", "a");
    selectFiles({work / "in" / "a"});
    setPassword("pw");
    ui->cipher->SetSelection(wxNOT_FOUND); // a choice that names no cipher
    wxTEST_DIALOG(
        {
            click(ui->encryptButton);
            ASSERT_TRUE(waitForRunEnd());
        },
        ExpectMessage(text("C_MBOX_ENCRYPT_ERROR") + ": No name is selected in the choice.", text("C_MBOX_ENCRYPT"),
                      wxOK | wxICON_ERROR));
    EXPECT_FALSE(fs::exists(work / "in" / "1_a"));
}

// A window destroyed while its worker is inside a file waits for that file,
// and the worker, refused every window operation after it, touches nothing.
TEST_F(RunFixture, AWindowThatMustCloseAtOnceWaitsForTheFileInProgress) {
    fs::create_directory(work / "in");
    const fs::path input = work / "in" / "a";
    const testsupport::Bytes content = testsupport::pseudoRandomBytes(100000);
    testsupport::writeFile(input, content);
    selectFiles({input});
    // Compressed, the plaintext is not judged first: the one open of the
    // input is the encryption's, and it waits until the gate lets it go.
    setChecked(ui->compressBox, true);
    testsupport::FileGate gate(input);
    if (!gate.held()) {
        GTEST_SKIP() << "no permission events here to hold an open";
    }
    setPassword("pw");
    click(ui->encryptButton);
    ASSERT_TRUE(settle([&] { return gate.waitForHold(0); }, 30));
    ASSERT_TRUE(settle([&] { return !ui->statusLines[0]->GetLabel().empty(); }, 30));

    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.release();
    });
    const std::string cipher = ui->statusLines[0]->GetLabelText().AfterFirst(' ').utf8_string();
    const std::string kdf = ui->statusLines[1]->GetLabelText().AfterLast(' ').utf8_string();
    frame->Close(true);
    opener.join();
    EXPECT_TRUE(settle([&] { return wxTopLevelWindows.Find(static_cast<wxWindow*>(frame)) == nullptr; }));
    frame = nullptr;

    const EncryptedFile file(work / "in" / "1_a");
    EXPECT_EQ(file.open(strength0Key(kdf, "pw", file.salt), cipher, true), content);
}

} // namespace
