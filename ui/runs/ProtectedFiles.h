#pragma once

#include "platform/FileIdentity.h"

#include <filesystem>
#include <set>

// The files that a run must never write over: its inputs and its key file,
// each known by its identity, so that another name, a hard link or a
// symbolic link to one of them counts as that file.
class ProtectedFiles {
public:
    // Protects the file at `path`; a path that names nothing is no file to
    // protect.
    void add(const std::filesystem::path& path);
    // Stops protecting the file for one of the names it was added under,
    // once the run has removed that name; a file added under another name
    // too stays protected.
    void release(const FileIdentity& identity);
    // Whether the file at `path` is one of the protected ones.
    bool contains(const std::filesystem::path& path) const;

private:
    std::multiset<FileIdentity> identities_;
};
