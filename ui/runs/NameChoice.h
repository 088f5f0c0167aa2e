#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Botan {
class RandomNumberGenerator;
}

// The key-derivation and cipher names by the index their choices count in;
// entry 0 is "Auto".
using NameMap = std::map<std::uint64_t, std::string>;

// "Auto" at 0, then `names` from 1 on: the map of a choice that offers the
// engine's list, in the list's order, which the settings header counts in.
NameMap nameMapWithAuto(std::span<const std::string_view> names);

// The names after the map's first entry, in index order.
std::vector<std::string> namesWithoutAuto(const NameMap& names);

// A name picked from a choice, and its position in the list without "Auto",
// which is what the settings header stores.
struct ChosenName {
    std::string name;
    std::uint8_t listIndex = 0;
};

// What a choice showed when a run started: its selected text (UTF-8) and
// index.
struct ChoiceState {
    std::string text;
    int selection = -1;
};

// The name a choice stands for. "Auto" draws one byte from `rng` and picks
// every other name equally often; otherwise the selection counts in the map
// itself, or, when the choice holds no "Auto" item, in the list without it.
ChosenName chooseName(const ChoiceState& choice, const NameMap& names, bool autoRemoved,
                      Botan::RandomNumberGenerator& rng);
