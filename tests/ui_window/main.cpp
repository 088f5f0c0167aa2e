// The window tests need a display (CTest runs them under Xvfb); listing them
// needs none.
#include "tests/ui_window/WindowTestSupport.h"

#include "platform/ProcessStart.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <string>

namespace {

// A toolkit assertion is a fault of the code under test.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "toolkit assertion " << cond << " in " << func << ": " << msg;
}

} // namespace

int main(int argc, char** argv) {
    // As the program does: key derivation's memory in huge pages, which
    // halves its time.
    restartWithHugePagesIfUseful(argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }

    // As the program does: the toolkit sees no arguments, and it creates the
    // program's own application object (registered by the window code).
    char* args[] = {argv[0], nullptr};
    int count = 1;
    if (!wxEntryStart(count, args)) {
        return 1;
    }
    wxSetAssertHandler(failOnAssert);
    // Nothing the toolkit logs may open a dialog.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    uitest::RefuseUnexpectedDialogs& refuse = uitest::RefuseUnexpectedDialogs::instance();
    refuse.Register();

    const int result = RUN_ALL_TESTS();
    refuse.Unregister();
    wxEntryCleanup();
    return result;
}
