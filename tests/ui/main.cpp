// The interface's window-free parts need the toolkit initialised (strings,
// XML, images, logging) but no display: without an application object of
// its own, the initializer sets up a console one.
#include <gtest/gtest.h>

#include <wx/init.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        return 1;
    }
    return RUN_ALL_TESTS();
}
