/*
 * Tracks protected files as a multiset of identities, one copy for each add that finds an
 * identity.
 */
#include "ui/runs/ProtectedFiles.h"

void ProtectedFiles::add(const std::filesystem::path& path) {
    if (const auto identity = fileIdentity(path)) {
        identities_.insert(*identity);
    }
}

void ProtectedFiles::release(const FileIdentity& identity) {
    const auto found = identities_.find(identity);
    if (found != identities_.end()) {
        // Erasing by iterator removes one copy only; erasing by key would drop the copies of every
        // name.
        identities_.erase(found);
    }
}

bool ProtectedFiles::contains(const std::filesystem::path& path) const {
    const auto identity = fileIdentity(path);
    return identity && identities_.count(*identity) > 0;
}
