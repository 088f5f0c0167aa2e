// Where a run writes each output: the chosen folder or the input's own, the
// name after the input's place in the list, and a path that means only what
// it says.

#include "tests/support/TestSupport.h"
#include "ui/runs/RunSteps.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(OutputPath, FolderNameAndPlaceInTheList) {
    const testsupport::TempDir work;
    fs::create_directory(work / "out");
    std::ofstream(work / "plain-file") << "not a folder";
    const fs::path in = work.path() / "in";

    struct Case {
        const char* what;
        fs::path folder;
        fs::path input;
        std::size_t index;
        fs::path expected;
    };
    const Case cases[] = {
        {"no folder: beside the input", "", in / "a.txt", 0, in / "1_a.txt"},
        {"the chosen folder", work / "out", in / "a.txt", 2, work / "out" / "3_a.txt"},
        {"a folder that is gone", work / "gone", in / "a.txt", 9, in / "10_a.txt"},
        {"a file where the folder was", work / "plain-file", in / "a", 0, in / "1_a"},
        {"dots in the input's path", "", in / "." / "sub" / ".." / "a", 1, in / "2_a"},
        {"a relative input", "", "rel.txt", 0, fs::current_path() / "1_rel.txt"},
        {"names stay names", "", in / "$HOME.txt", 0, in / "1_$HOME.txt"},
        {"a tilde stays a tilde", "", in / "~x", 4, in / "5_~x"},
        {"a file in the root folder", "", "/x", 0, "/1_x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outputPathFor(c.folder, c.input, c.index), c.expected) << c.what;
    }
}

} // namespace
