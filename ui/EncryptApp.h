#pragma once

#include <wx/app.h>

// The application object. The toolkit creates it through CreateApp, calls
// OnInit once it has initialised itself and OnExit after its event loop.
class EncryptApp : public wxApp {
public:
    // Refuses to start (false) when the asset folder is not exactly the
    // shipped one; otherwise shows the main window.
    bool OnInit() override;

    // Withdraws what the program put on the clipboard, if the clipboard
    // still holds it, before the toolkit's own exit work.
    int OnExit() override;
};

// The application factory the toolkit calls; registered while static objects
// are initialised.
wxAppConsole* CreateApp();
