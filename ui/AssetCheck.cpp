/*
 * Checks that an asset folder holds exactly the shipped files with their shipped digests.
 * VerifyAssetFolder runs the chain: ListFolderFiles walks the folder, HashFolderFiles digests each
 * listed file, and CompareDigestTables matches the result against the table BuildAssetDigestTable
 * makes from shippedAssets. Listed paths are made relative to the current directory, so they can
 * match the reference rows only when the program runs from the expected folder.
 */
#include "ui/AssetCheck.h"

#include "engine/Hashing.h"

#include <exception>
#include <iostream>

namespace fs = std::filesystem;

DigestTable BuildAssetDigestTable() {
    DigestTable table;
    for (const ShippedAsset& asset : shippedAssets()) {
        table.emplace(fs::path(asset.path), AssetDigest(std::begin(asset.digest), std::end(asset.digest)));
    }
    return table;
}

bool VerifyAssetFolder(const DigestTable& reference, const std::string& folder, const std::string& hashName) {
    try {
        const DigestTable computed = HashFolderFiles(folder, hashName, fs::path());
        // Without this an empty reference would match a missing or empty folder, since two empty
        // tables compare equal.
        if (computed.empty()) {
            return false;
        }
        return CompareDigestTables(reference, computed);
    } catch (const std::exception& e) {
        // Only running out of memory gets here; the program must not start.
        std::cerr << "An error occurred: " << e.what() << std::endl;
        return false;
    }
}

DigestTable HashFolderFiles(const std::string& folder, const std::string& hashName, const fs::path& exclude) {
    DigestTable table;
    for (const fs::path& path : ListFolderFiles(folder)) {
        // The comparison is against the relative path, so `exclude` matches only when given in
        // that same form.
        if (!exclude.empty() && path == exclude) {
            continue;
        }
        const SecureBytes digest = getHashFile(path, hashName);
        if (digest.empty()) {
            // getHashFile has reported why; the missing row fails the check.
            continue;
        }
        table[path] = AssetDigest(digest.begin(), digest.end());
    }
    return table;
}

std::vector<fs::path> ListFolderFiles(const std::string& folder) {
    std::vector<fs::path> files;
    try {
        const fs::path root(folder);
        const fs::path base = fs::current_path();
        if (!fs::exists(root) || !fs::is_directory(root)) {
            return files;
        }
        // Links to folders are not followed; a link to a file counts as the
        // file it names.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                // Relative to the current directory, not to `root`: with root "./files", a file
                // comes out as "files/languages/en.xml".
                files.push_back(fs::relative(entry.path(), base));
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cerr << "Filesystem error: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "An error occurred: " << e.what() << std::endl;
    }
    return files;
}

bool CompareDigestTables(const DigestTable& reference, const DigestTable& computed) {
    // Paths are unique keys, so equal sizes plus every computed path found with an equal digest
    // means the same set. One extra file makes computed one row larger and fails here.
    if (reference.size() != computed.size()) {
        return false;
    }
    for (const auto& [path, digest] : computed) {
        const auto it = reference.find(path);
        if (it == reference.end() || it->second != digest) {
            return false;
        }
    }
    return true;
}
