// The assets as they ship: the repository's files/, the copy laid out beside
// the program, the built-in digest table and the language file must agree.

#include "engine/Hashing.h"
#include "ui/AssetCheck.h"
#include "ui/Localization.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/imagpng.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Both paths come from macros supplied by the build, one for the repository's files/ folder and
// one for the folder beside the built program.
const fs::path kSourceFiles = QUORVANE_SOURCE_ASSETS;
const fs::path kAppDir = QUORVANE_APP_DIR;

// Everything in `folder` that is not a folder, as "files/..." paths, found
// with the standard library alone.
std::set<std::string> everythingUnder(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            // generic_string uses '/' separators, so the collected names compare equal to the
            // table's "files/..." keys on every platform.
            out.insert("files/" + fs::relative(entry.path(), folder).generic_string());
        }
    }
    return out;
}

// Gathering the paths into a set collapses duplicates, and the size check in the first test relies
// on that to spot a path listed twice.
std::set<std::string> tableKeys() {
    std::set<std::string> keys;
    for (const ShippedAsset& asset : shippedAssets()) {
        keys.insert(asset.path);
    }
    return keys;
}

// The chunk types of a PNG file, in order.
std::vector<std::string> pngChunks(const Bytes& png) {
    std::vector<std::string> types;
    // Parsing starts after the 8-byte PNG signature, which is not itself checked.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        // Each chunk is a 4-byte big-endian data length, a 4-byte type, the data and a 4-byte CRC,
        // hence the step of 12 + length: a 13-byte IHDR at offset 8 puts the next chunk at 33. The
        // loop stops when fewer than 12 bytes remain.
        const std::size_t length = (std::size_t(png[at]) << 24) | (std::size_t(png[at + 1]) << 16) |
                                   (std::size_t(png[at + 2]) << 8) | std::size_t(png[at + 3]);
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    return types;
}

// Every key the program looks up.
const std::vector<const char*> kLanguageKeys = {
    "PAGE_ENCRYPTION", "PAGE_HASHER", "PAGE_PASSGEN", "PAGE_ABOUT",
    "BUTTON_ENCRYPT", "BUTTON_DECRYPT", "BUTTON_SELECT_FILE", "BUTTON_OUTPUT_FOLDER", "BUTTON_KEY_FILE",
    "BUTTON_OPEN_FILE", "BUTTON_HASH_TEXT", "BUTTON_PASSGEN",
    "C_BOX_UNHIDE_PASS", "C_BOX_COMPRESS", "C_BOX_DELETE", "C_BOX_KEYFILE", "C_BOX_HEADER", "C_BOX_HPRNG",
    "C_BOX_JPRNG",
    "S_BOX_ENTER_PASS", "S_BOX_ENCRYPT_SETTINGS", "S_BOX_STATUS", "S_BOX_HASH_FROM", "S_BOX_TEXT", "S_BOX_PATH",
    "S_BOX_PASS_SETTINGS",
    "RADIO_FILE", "RADIO_TEXT",
    "TEXT_CONFIRM_PASS", "TEXT_PASS_QUALITY", "TEXT_CIPHER", "TEXT_KDF_FUNC", "TEXT_KDF_STRONG",
    "TEXT_SHA3", "TEXT_SHA512", "TEXT_BLAKE2B", "TEXT_SKEIN", "TEXT_MD5", "TEXT_SHA256", "TEXT_HASH_GEN_ERROR",
    "TEXT_COPY", "TEXT_PASS_BIT", "TEXT_ENTROPY",
    "PASS_LEN", "ALPA_UPPER", "ALPA_LOWER", "ALPA_DIGITS", "ALPA_SIMILAR", "ALPA_SPEC", "ALPA_SPACE",
    "ALPA_MINUS", "ALPA_BRACK", "ALPA_UNDERLINE", "ALPA_MEMORABLE",
    "ABOUT_LOGO", "ABOUT_LIBS",
    "TOOLTIP_PASS_LEN", "TOOLTIP_CHOICE", "TOOLTIP_KDF_STRENGTH", "TOOLTIP_COMPRESS", "TOOLTIP_HEADER",
    "TOOLTIP_USER_PRNG", "TOOLTIP_USER_JPRNG", "TOOLTIP_STOP", "TOOLTIP_TEXT_LEN",
    "STATUS_KDF_ALGO", "STATUS_KDF_STRENGTH", "STATUS_CIPHER", "STATUS_HEADER", "STATUS_COMPRESS",
    "STATUS_KEYFILE", "STATUS_KDF_LOW", "STATUS_KDF_MEDIUM", "STATUS_KDF_HIGHT", "STATUS_KDF_UNKNOWN",
    "STATUS_YES", "STATUS_NO",
    "DIALOG_ENTROPY", "DIALOG_SELECT_OUT_FILE",
    "C_MBOX_PASSWORD", "C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD_MATCH", "C_MBOX_ENCRYPT_NOFILE",
    "C_MBOX_KEYFILE_PATH", "C_MBOX_ENCRYPT", "C_MBOX_ENCRYPT_ERROR", "C_MBOX_UNABLE_OPEN_FILE", "C_MBOX_DELETE_ERROR",
    "C_MBOX_UNABLE_READ_FILE", "C_MBOX_INPUT_CHANGED", "C_MBOX_INPUT_NOT_DELETED",
    "C_MBOX_KEYFILE_CHANGED", "C_MBOX_KEYFILE_ORIGINALS_KEPT", "C_MBOX_READ_ERROR", "C_MBOX_DECRYPT_NOT_DONE",
    "C_MBOX_KEYFILE_DELETE", "C_MBOX_OUTPUT_PROTECTED", "C_MBOX_OUTPUT_APPEARED", "C_MBOX_OUTPUT_ERROR", "C_MBOX_FILE_NAME",
    "C_MBOX_ENCRYPT_FILE_EXIST", "C_MBOX_FILE", "C_MBOX_DECRYPT", "C_MBOX_DECRYPT_ERROR",
    "C_MBOX_DECRYPT_FILE_EXIST", "C_MBOX_DECRYPT_FILE_SELECTED", "C_MBOX_DECRYPT_PASS_ERROR", "C_MBOX_OPEN_FILE",
    "C_MBOX_ALL_FILES", "C_MBOX_FILE_LIMIT", "C_MBOX_OPEN_KEY_FILE", "C_MBOX_EMPTY_FILE", "C_MBOX_ERROR",
    "C_MBOX_COMPRESS_ALERT", "C_MBOX_HEADER_ALERT", "C_MBOX_OPEN_KEYFILE", "C_MBOX_PATH",
};

} // namespace

// The asset table has no duplicate paths and eleven entries, both asset folders hold exactly those
// files, and the built-in digests equal freshly computed hashes of the source files.
TEST(ShippedAssets, TableCoversExactlyWhatShips) {
    const std::set<std::string> keys = tableKeys();
    ASSERT_EQ(keys.size(), shippedAssets().size()) << "a path is listed twice";
    EXPECT_EQ(keys.size(), 11u);

    EXPECT_EQ(everythingUnder(kSourceFiles), keys)
        << "files/ and the list of shipped assets (QUORVANE_ASSETS in ui/CMakeLists.txt) differ";
    EXPECT_EQ(everythingUnder(kAppDir / "files"), keys) << "the folder beside the program is not what ships";

    // The table holds the digests of the files as they are now.
    const DigestTable table = BuildAssetDigestTable();
    ASSERT_EQ(table.size(), keys.size());
    for (const ShippedAsset& asset : shippedAssets()) {
        SCOPED_TRACE(asset.path);
        // Each asset path already begins with "files/", so it is joined to the parent of the
        // source files folder.
        const SecureBytes digest = getHashFile(kSourceFiles.parent_path() / asset.path, kAssetHashName);
        EXPECT_EQ(AssetDigest(digest.begin(), digest.end()), table.at(asset.path));
    }
}

// Runs with the current directory set to the program's folder and passes only if the check returns
// true and writes nothing to stderr.
TEST(ShippedAssets, FolderBesideTheProgramPassesTheCheck) {
    uitest::ScopedCurrentDir cwd(kAppDir);
    StderrCapture err;
    EXPECT_TRUE(VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, kAssetHashName));
    EXPECT_EQ(err.text(), "");
}

// Loads the shipped English file through the same doubled-separator path the windows use, then
// checks that it holds exactly the keys the program looks up and that every text is usable.
TEST(ShippedAssets, LanguageFileHoldsEveryKey) {
    uitest::CapturedLog log;
    uitest::ScopedCurrentDir cwd(kAppDir);
    Localization table;
    // The path as the windows pass it.
    ASSERT_TRUE(table.load_file(".//files//languages//en.xml"));
    EXPECT_FALSE(log.hasError());

    // 117 is the number of distinct keys, so a key written twice in the list would fail this
    // count.
    std::set<wxString> expected(kLanguageKeys.begin(), kLanguageKeys.end());
    ASSERT_EQ(expected.size(), 117u);
    std::set<wxString> present;
    for (const auto& [key, text] : table.entries) {
        present.insert(key);
        SCOPED_TRACE(key.utf8_string());
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.length(), Localization::max_length);
        // Labels take '&' as a mnemonic, so the file uses none.
        EXPECT_EQ(text.Find('&'), wxNOT_FOUND);
    }
    // Set equality flags both keys missing from the file and extra keys the program never asks
    // for.
    EXPECT_EQ(present, expected);

    // The file dialogs' wildcard: "*.*" would hide every file without an
    // extension on this platform.
    const wxString wildcard = table.translate("C_MBOX_ALL_FILES");
    // The wildcard's last '|'-separated field is the file pattern and must be a bare "*".
    EXPECT_EQ(wildcard.AfterLast('|'), "*") << wildcard.utf8_string();
    EXPECT_EQ(wildcard.Find("*.*"), wxNOT_FOUND);
    // Texts that a number or a path follows at once carry their own space.
    EXPECT_TRUE(table.translate("TEXT_PASS_BIT").StartsWith(" "));
    EXPECT_TRUE(table.translate("C_MBOX_PATH").EndsWith(" "));
}

// Registers the PNG handler if it is missing, then checks each button image's size range and alpha
// channel, the logo's exact 320 by 480 size, and that every file holds only pixel data.
TEST(ShippedAssets, ImagesDecodeAtTheirSizes) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    uitest::CapturedLog log;
    struct Case {
        const char* name;
        int minSide;
        int maxSide;  // what the control leaves room for
        bool square;
    };
    const std::vector<Case> cases = {
        {"encrypt", 24, 32, true},          {"decrypt", 24, 32, true},   {"open_file", 24, 32, true},
        {"keygen", 24, 32, true},           {"stop", 24, 32, true},      {"open_file_small", 16, 24, true},
        {"save_file_small", 16, 24, true},  {"logo_mini", 94, 94, true}, {"logo", 320, 480, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = kAppDir / "files" / c.name;
        wxImage image;
        ASSERT_TRUE(image.LoadFile(wxString(path.string()), wxBITMAP_TYPE_PNG));
        if (c.square) {
            EXPECT_EQ(image.GetWidth(), image.GetHeight());
            EXPECT_GE(image.GetWidth(), c.minSide);
            EXPECT_LE(image.GetWidth(), c.maxSide);
            // Button images lie on the button's own face.
            EXPECT_TRUE(image.HasAlpha());
        } else {
            EXPECT_EQ(image.GetWidth(), c.minSide);
            EXPECT_EQ(image.GetHeight(), c.maxSide);
        }
        // Pixels only: no time stamp, text or profile chunk.
        const std::vector<std::string> chunks = pngChunks(readFile(path));
        // The shortest acceptable file holds IHDR, one IDAT and IEND; all chunks between the first
        // and the last must be IDAT.
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i], "IDAT");
        }
    }
    EXPECT_FALSE(log.hasError());
}

// Each image in the icon file must be square with an alpha channel, and 16, 32 and 48 pixel sides
// must all be present.
TEST(ShippedAssets, IconHoldsSeveralSizes) {
    // The toolkit reads a Windows icon file through its ICO handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) {
        wxImage::AddHandler(new wxICOHandler);
    }
    uitest::CapturedLog log;
    const wxString path((kAppDir / "files" / "icon").string());
    const int count = wxImage::GetImageCount(path, wxBITMAP_TYPE_ICO);
    std::set<int> sides;
    for (int index = 0; index < count; ++index) {
        SCOPED_TRACE(index);
        wxImage image;
        ASSERT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_ICO, index));
        EXPECT_EQ(image.GetWidth(), image.GetHeight());
        EXPECT_TRUE(image.HasAlpha());
        sides.insert(image.GetWidth());
    }
    for (const int side : {16, 32, 48}) {
        EXPECT_EQ(sides.count(side), 1u) << side;
    }
    wxImage natural;
    // Loading without an index must also succeed, since that is the form a plain load of the icon
    // uses.
    EXPECT_TRUE(natural.LoadFile(path, wxBITMAP_TYPE_ICO));
    EXPECT_FALSE(log.hasError());
}
