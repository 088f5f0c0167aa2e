#pragma once

#include "engine/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a key is derived with besides the password and the salt.
struct KeySettings {
    std::string kdfName;
    std::uint64_t strength = 0;

    bool operator==(const KeySettings&) const = default;
};

// The keys one decryption run has derived. A key depends only on the
// password, the salt, the key derivation and its strength, and the password
// is the same for the whole run, so the other three find a key again: the
// files that one encryption run wrote share its salt and cost one derivation
// between them, not one each.
//
// Only the 32-byte keys and their salts are kept, in secure memory, zeroed
// when an entry is dropped and when the memo goes with its run. It holds the
// keys last used, at most CAPACITY of them; a new one takes the place of the
// one unused for longest.
class KeyMemo {
public:
    // The six keys of one salt's search, and room for a second salt's.
    static constexpr std::size_t CAPACITY = 12;

    // The key remembered for `salt` and `settings`, or null. It counts as
    // used now; the pointer holds until the memo next changes.
    const SecureBytes* find(const SecureBytes& salt, const KeySettings& settings);
    // Keeps the key derived for `salt` and `settings`, which find() did not
    // have.
    void remember(const SecureBytes& salt, const KeySettings& settings, const SecureBytes& key);

    // Notes that the key of `salt` and `settings` opened a file.
    void noteOpened(const SecureBytes& salt, const KeySettings& settings);
    // The settings whose key last opened a file of `salt`, while the memo
    // still holds that key.
    std::optional<KeySettings> openerOf(const SecureBytes& salt) const;

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        SecureBytes salt;
        KeySettings settings;
        SecureBytes key;
        bool opened = false; // the last key of its salt to open a file
    };

    std::vector<Entry>::iterator entryOf(const SecureBytes& salt, const KeySettings& settings);

    // The one unused for longest first. Entries only ever move, so no copy
    // of a key is left behind outside secure memory's care.
    std::vector<Entry> entries_;
};
