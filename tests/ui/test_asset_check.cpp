/*
 * Tests the start-up asset check against copies of the shipped files folder. Each AssetCopy copies
 * that folder into a fresh temporary folder and makes that folder the current directory, because
 * the check resolves kAssetFolder against the current directory. verify() then compares the copy's
 * digests with the table from BuildAssetDigestTable. The cases change a copy by adding, renaming,
 * emptying, linking or removing files, and expect a pass or a fail. Some also check the lines
 * written to std::cerr by their prefix. Further tests cover the path forms ListFolderFiles
 * accepts, the exact-match exclusion in HashFolderFiles, and CompareDigestTables row by row.
 */
#include "ui/AssetCheck.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace testsupport;
using uitest::ScopedCurrentDir;
namespace fs = std::filesystem;

namespace {

// Every copy starts from the files folder under the directory the macro names.
const fs::path kShippedFolder = fs::path(QUORVANE_APP_DIR) / "files";

// A temporary folder holding a copy of the shipped `files`, made the current
// directory for the test's duration, as the program is started.
class AssetCopy {
public:
    // The copy is made before the directory change. Because dir_ is declared before cwd_,
    // destruction restores the previous current directory first and only then removes the
    // temporary folder.
    AssetCopy() {
        fs::copy(kShippedFolder, dir_ / "files", fs::copy_options::recursive);
        cwd_.emplace(dir_.path());
    }

    const fs::path& root() const { return dir_.path(); }
    fs::path files() const { return dir_ / "files"; }

    // Resolves kAssetFolder against the current directory set in the constructor, so the copy is
    // what gets checked.
    bool verify() const {
        return VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, kAssetHashName);
    }

private:
    TempDir dir_;
    std::optional<ScopedCurrentDir> cwd_;
};

// Flipping the lowest bit of one byte keeps the size, so only the digest can reveal the change.
// ASSERT_FALSE in a void helper returns from the helper only, leaving an empty file unchanged.
void flipLastByte(const fs::path& file) {
    Bytes bytes = readFile(file);
    ASSERT_FALSE(bytes.empty()) << file;
    bytes.back() ^= 0x01;
    writeFile(file, bytes);
}

// The listings are compared as sorted strings, so the order in which the functions return paths
// does not matter.
std::vector<std::string> sorted(std::vector<fs::path> paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) {
        out.push_back(p.string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The relative paths the shipped asset list names, sorted. These are the entries ListFolderFiles
// is expected to report for an intact copy.
std::vector<std::string> tableKeys() {
    std::vector<std::string> keys;
    for (const ShippedAsset& asset : shippedAssets()) {
        keys.push_back(asset.path);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// Each change to a copy of the shipped folder, and whether the start-up check
// still passes after it.
TEST(AssetCheck, FolderChanges) {
    // passes is what verify() must return after change has run on the copy's files folder.
    struct Case {
        const char* name;
        std::function<void(const fs::path& files)> change;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"intact", [](const fs::path&) {}, true},
        {"additional empty folder", [](const fs::path& f) { fs::create_directory(f / "empty"); }, true},
        {"additional empty nested folder",
         [](const fs::path& f) { fs::create_directories(f / "languages" / "more" / "deeper"); }, true},
        // Links to folders are not followed, so what they lead to is not
        // part of the folder.
        {"link to a folder with files",
         [](const fs::path& f) {
             // The target lies in the temporary root beside files: outside the checked folder, yet
             // removed together with the copy.
             fs::create_directory(f / ".." / "elsewhere");
             writeFile(f / ".." / "elsewhere" / "extra", std::string("x"));
             fs::create_directory_symlink("../elsewhere", f / "linked");
         },
         true},
        {"additional file", [](const fs::path& f) { writeFile(f / "extra", std::string("extra")); }, false},
        {"additional empty file", [](const fs::path& f) { writeFile(f / "extra", std::string()); }, false},
        {"additional file in a subfolder",
         [](const fs::path& f) { writeFile(f / "languages" / "de.xml", std::string("<locale/>")); }, false},
        {"additional empty file in a new subfolder",
         [](const fs::path& f) {
             fs::create_directory(f / "new");
             writeFile(f / "new" / "empty", std::string());
         },
         false},
        {"hidden additional file", [](const fs::path& f) { writeFile(f / ".hidden", std::string("h")); }, false},
        // A link to a file is listed under the file's canonical path: one
        // that leads to an asset is that asset, one that leads out is extra.
        {"link to an asset beside it", [](const fs::path& f) { fs::create_symlink("stop", f / "stop2"); }, true},
        {"link to a file outside",
         [](const fs::path& f) {
             // The link target sits outside the checked folder, so the link resolves to a path no
             // asset has.
             writeFile(f / ".." / "outside", std::string("o"));
             fs::create_symlink("../outside", f / "outside");
         },
         false},
        {"asset renamed in letter case", [](const fs::path& f) { fs::rename(f / "logo", f / "Logo"); }, false},
        {"folder renamed in letter case",
         [](const fs::path& f) { fs::rename(f / "languages", f / "Languages"); }, false},
        {"asset moved into a subfolder",
         [](const fs::path& f) { fs::rename(f / "stop", f / "languages" / "stop"); }, false},
        {"asset grown by one byte",
         [](const fs::path& f) {
             Bytes b = readFile(f / "icon");
             b.push_back(0);
             writeFile(f / "icon", b);
         },
         false},
        {"asset emptied", [](const fs::path& f) { writeFile(f / "keygen", std::string()); }, false},
        {"assets swapped",
         [](const fs::path& f) {
             // Three renames exchange the two files under their names. Every expected path still
             // exists, so only the digests can tell the difference.
             fs::rename(f / "encrypt", f / "tmp");
             fs::rename(f / "decrypt", f / "encrypt");
             fs::rename(f / "tmp", f / "decrypt");
         },
         false},
        {"no folder", [](const fs::path& f) { fs::remove_all(f); }, false},
        {"empty folder",
         [](const fs::path& f) {
             fs::remove_all(f);
             fs::create_directory(f);
         },
         false},
        {"a file in place of the folder",
         [](const fs::path& f) {
             // A plain file at the folder's path, so there is nothing to walk into.
             fs::remove_all(f);
             writeFile(f, std::string("not a folder"));
         },
         false},
    };

    // Each case gets a fresh copy, so changes never add up. The capture starts after the change,
    // so it holds only what verify() writes, and a passing check must write nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetCopy copy;
        c.change(copy.files());
        StderrCapture err;
        EXPECT_EQ(copy.verify(), c.passes);
        if (c.passes) {
            EXPECT_EQ(err.text(), "");
        }
    }
}

// Every asset counts: changing one byte of any of them, or removing any of
// them, fails the check.
TEST(AssetCheck, EveryAssetIsChecked) {
    // Two fresh copies per asset: one with its last byte flipped, one with the asset removed.
    // asset.path is relative to the copy's root, as in the table.
    for (const ShippedAsset& asset : shippedAssets()) {
        SCOPED_TRACE(asset.path);
        {
            AssetCopy copy;
            flipLastByte(copy.root() / asset.path);
            EXPECT_FALSE(copy.verify());
        }
        {
            AssetCopy copy;
            fs::remove(copy.root() / asset.path);
            EXPECT_FALSE(copy.verify());
        }
    }
}

TEST(AssetCheck, StartedFromAnotherFolder) {
    // The program's own folder is not where the check looks: only the
    // current directory counts.
    TempDir elsewhere;
    ScopedCurrentDir cwd(elsewhere.path());
    EXPECT_TRUE(ListFolderFiles(kAssetFolder).empty());
    EXPECT_FALSE(VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, kAssetHashName));
}

TEST(AssetCheck, EmptyReferenceStillNeedsFiles) {
    // Two empty tables compare equal, but an empty folder never passes.
    TempDir dir;
    fs::create_directory(dir / "files");
    ScopedCurrentDir cwd(dir.path());
    EXPECT_TRUE(CompareDigestTables({}, {}));
    // The reference table is empty here too, yet the check still fails on the empty folder.
    EXPECT_FALSE(VerifyAssetFolder({}, kAssetFolder, kAssetHashName));
}

TEST(AssetCheck, UnknownHashNameFailsEveryFile) {
    AssetCopy copy;
    StderrCapture err;
    // With an unknown hash name every file fails to hash and is left out of the table.
    EXPECT_TRUE(HashFolderFiles(kAssetFolder, "NoSuchHash", fs::path()).empty());
    EXPECT_FALSE(VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, "NoSuchHash"));
    const auto lines = err.lines();
    // Each of the two calls writes one line per asset, hence twice the asset count.
    ASSERT_EQ(lines.size(), 2 * shippedAssets().size());
    for (const std::string& line : lines) {
        // rfind from position 0 can match only at the start, so this checks that each line begins
        // with the prefix.
        EXPECT_EQ(line.rfind("Error in getHashFile: ", 0), 0u) << line;
    }
}

TEST(AssetCheck, ListsRegularFilesRelativeToTheCurrentDirectory) {
    AssetCopy copy;
    // A file two levels below files makes the listing recurse.
    fs::create_directories(copy.files() / "a" / "b");
    writeFile(copy.files() / "a" / "b" / "deep", std::string("d"));
    std::vector<std::string> expected = tableKeys();
    expected.push_back("files/a/b/deep");
    std::sort(expected.begin(), expected.end());

    // However the folder is named, the entries carry no "." component and use
    // the platform's separator.
    for (const char* folder : {"./files", "files", "./files/", ".//files", "files/../files"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(sorted(ListFolderFiles(folder)), expected);
    }
    // Entries stay relative to the current directory, not to the folder.
    EXPECT_EQ(sorted(ListFolderFiles("files/languages")), std::vector<std::string>{"files/languages/en.xml"});
    {
        ScopedCurrentDir inside(copy.files());
        // Inside files, "../files/languages" resolves back to the same folder, and its entries are
        // reported relative to the new current directory.
        EXPECT_EQ(sorted(ListFolderFiles("languages")), std::vector<std::string>{"languages/en.xml"});
        EXPECT_EQ(sorted(ListFolderFiles("../files/languages")),
                  std::vector<std::string>{"languages/en.xml"});
    }
}

TEST(AssetCheck, HashFolderFilesLeavesOutTheExcludedPathOnly) {
    AssetCopy copy;
    const DigestTable all = HashFolderFiles(kAssetFolder, kAssetHashName, fs::path());
    // With nothing excluded, the digests of an intact copy equal the reference.
    EXPECT_TRUE(CompareDigestTables(BuildAssetDigestTable(), all));

    const DigestTable without = HashFolderFiles(kAssetFolder, kAssetHashName, "files/languages/en.xml");
    // Excluding one existing path removes exactly that one row.
    EXPECT_EQ(without.size(), all.size() - 1);
    EXPECT_EQ(without.count("files/languages/en.xml"), 0u);

    // The path must match exactly.
    for (const char* near : {"en.xml", "files/languages", "files/languages/EN.XML", "files/languages/en.xm"}) {
        SCOPED_TRACE(near);
        // A bare name, a parent folder, a different letter case and a shorter name each exclude
        // nothing.
        EXPECT_EQ(HashFolderFiles(kAssetFolder, kAssetHashName, near).size(), all.size());
    }
}

TEST(AssetCheck, WalkErrorIsReportedAndFailsTheCheck) {
    // The current directory vanishing under the walk is a file-system error
    // that even a privileged user meets.
    TempDir parent;
    const fs::path gone = parent / "gone";
    fs::create_directory(gone);
    ScopedCurrentDir cwd(gone);
    // The folder is removed while it is the current directory, so any walk from it fails. Both
    // calls then report, one line each.
    fs::remove(gone);

    StderrCapture err;
    EXPECT_TRUE(ListFolderFiles(kAssetFolder).empty());
    EXPECT_FALSE(VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, kAssetHashName));
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("Filesystem error: ", 0), 0u) << line;
    }
}

TEST(AssetCheck, CompareDigestTables) {
    // Rows are paths mapped to digest bytes. The cases require the same set of paths, compared
    // with letter case, and digests equal byte for byte and in length, while row order does not
    // matter.
    const DigestTable reference = {{"files/a", {1, 2, 3}}, {"files/sub/b", {4, 5, 6}}};
    struct Case {
        const char* name;
        DigestTable computed;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"same rows", {{"files/sub/b", {4, 5, 6}}, {"files/a", {1, 2, 3}}}, true},
        {"one byte differs", {{"files/a", {1, 2, 3}}, {"files/sub/b", {4, 5, 7}}}, false},
        {"digest cut short", {{"files/a", {1, 2, 3}}, {"files/sub/b", {4, 5}}}, false},
        {"digest longer", {{"files/a", {1, 2, 3}}, {"files/sub/b", {4, 5, 6, 0}}}, false},
        {"row missing", {{"files/a", {1, 2, 3}}}, false},
        {"row added", {{"files/a", {1, 2, 3}}, {"files/sub/b", {4, 5, 6}}, {"files/c", {}}}, false},
        {"path in other case", {{"files/A", {1, 2, 3}}, {"files/sub/b", {4, 5, 6}}}, false},
        {"digests exchanged", {{"files/a", {4, 5, 6}}, {"files/sub/b", {1, 2, 3}}}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exchanged digests fail even though the same two values are present, so each digest must
        // stay with its own path.
        EXPECT_EQ(CompareDigestTables(reference, c.computed), c.equal);
    }
}
