// Starting runs on workers, the page's state during and after a run, Stop,
// overlapping runs and closing the window during a run.

#include "tests/ui_window/RunTestSupport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/notebook.h>

using namespace uitest;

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
