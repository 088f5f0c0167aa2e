#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// The folder and hash the program checks its assets with at start-up. Paths in
// a digest table are relative to the current directory, so the program must be
// started from the folder that holds `files`.
inline constexpr const char* kAssetFolder = "./files";
inline constexpr const char* kAssetHashName = "BLAKE2s";
inline constexpr std::size_t kAssetDigestSize = 32;

using AssetDigest = std::vector<std::uint8_t>;

struct AssetPathHash {
    std::size_t operator()(const std::filesystem::path& path) const noexcept {
        return std::filesystem::hash_value(path);
    }
};

// Relative path ("files/languages/en.xml") to the digest of that file.
using DigestTable = std::unordered_map<std::filesystem::path, AssetDigest, AssetPathHash>;

// One shipped asset and the BLAKE2s digest it ships with. The rows are
// generated at build time from the files that ship (see ui/CMakeLists.txt).
struct ShippedAsset {
    const char* path;
    std::uint8_t digest[kAssetDigestSize];
};
std::span<const ShippedAsset> shippedAssets();

// The reference table: every shipped asset with its digest.
DigestTable BuildAssetDigestTable();

// True when the regular files under `folder` and their digests under
// `hashName` are exactly the rows of `reference`. Never throws.
bool VerifyAssetFolder(const DigestTable& reference, const std::string& folder, const std::string& hashName);

// Digests of the regular files under `folder`, recursively, keyed by their
// paths relative to the current directory. `exclude`, when not empty, is left
// out; a file that cannot be read is left out too.
DigestTable HashFolderFiles(const std::string& folder, const std::string& hashName,
                            const std::filesystem::path& exclude);

// The regular files under `folder`, recursively, relative to the current
// directory. A folder that is missing or is no directory gives an empty list;
// an error while walking reports one line and ends the walk early.
std::vector<std::filesystem::path> ListFolderFiles(const std::string& folder);

// True when both tables hold the same paths with the same digests.
bool CompareDigestTables(const DigestTable& reference, const DigestTable& computed);
