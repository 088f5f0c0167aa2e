/*
 * Keeps entries in order of last use, oldest first: find moves a hit to the back, remember drops
 * the front when full, and noteOpened marks, per salt, the settings whose key last opened a file,
 * which openerOf then reports.
 */
#include "ui/runs/KeyMemo.h"

#include <algorithm>

std::vector<KeyMemo::Entry>::iterator KeyMemo::entryOf(const SecureBytes& salt, const KeySettings& settings) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.settings == settings && entry.salt == salt; });
}

const SecureBytes* KeyMemo::find(const SecureBytes& salt, const KeySettings& settings) {
    const auto found = entryOf(salt, settings);
    if (found == entries_.end()) {
        return nullptr;
    }
    // Moves the hit to the back as the one used last, keeping the order of the rest: [A,B,C] with
    // B found becomes [A,C,B].
    std::rotate(found, found + 1, entries_.end());
    return &entries_.back().key;
}

void KeyMemo::remember(const SecureBytes& salt, const KeySettings& settings, const SecureBytes& key) {
    if (entries_.size() == CAPACITY) {
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{salt, settings, key});
}

void KeyMemo::noteOpened(const SecureBytes& salt, const KeySettings& settings) {
    for (Entry& entry : entries_) {
        if (entry.salt == salt) {
            // Also clears the mark on the salt's other entries, so the mark follows the latest
            // opener.
            entry.opened = entry.settings == settings;
        }
    }
}

std::optional<KeySettings> KeyMemo::openerOf(const SecureBytes& salt) const {
    for (const Entry& entry : entries_) {
        if (entry.opened && entry.salt == salt) {
            return entry.settings;
        }
    }
    return std::nullopt;
}
