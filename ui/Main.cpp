#include "platform/ProcessStart.h"

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv) {
    restartWithHugePagesIfUseful(argv);
    keepFreedMemoryForReuse();
    disableCoreDumps();
    rememberStartFolder();
    enterProgramFolder();

    // As a release: a toolkit assertion opens no dialog, and the toolkit's
    // debug messages are not logged.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);

    // The toolkit sees the program's name only: the program takes no
    // arguments, and GTK would otherwise read its own options from them. It
    // creates the application object, which the window code registers.
    static char fallbackName[] = "quorvane";
    char* args[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int count = 1;
    return wxEntry(count, args);
}
