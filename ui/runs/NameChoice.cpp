/*
 * Builds the index-to-name maps of the choices and turns a choice's state into a name and its
 * position in the list without "Auto"; chooseName works on the list that namesWithoutAuto returns.
 */
#include "ui/runs/NameChoice.h"

#include <botan/rng.h>

#include <stdexcept>

NameMap nameMapWithAuto(std::span<const std::string_view> names) {
    NameMap map{{0, "Auto"}};
    for (const std::string_view name : names) {
        // map.size() is the next free index, so the names take 1, 2, 3 and so on in span order.
        map.emplace(map.size(), std::string(name));
    }
    return map;
}

std::vector<std::string> namesWithoutAuto(const NameMap& names) {
    std::vector<std::string> result;
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it != names.begin()) {
            result.push_back(it->second);
        }
    }
    return result;
}

ChosenName chooseName(const ChoiceState& choice, const NameMap& names, bool autoRemoved,
                      Botan::RandomNumberGenerator& rng) {
    const std::vector<std::string> list = namesWithoutAuto(names);
    if (list.empty()) {
        throw std::invalid_argument("The choice offers no name.");
    }
    std::size_t position = 0;
    if (choice.text == "Auto") {
        // One random byte taken modulo the list size; byte 200 with 3 names picks position 2.
        position = rng.next_byte() % list.size();
    } else {
        // With "Auto" present the selection is its map index, one ahead of
        // the list's.
        position = static_cast<std::size_t>(choice.selection) - (autoRemoved ? 0 : 1);
    }
    // A selection of 0 with "Auto" present wraps the subtraction to a huge position, so it fails
    // here as -1 does.
    if (choice.selection < 0 || position >= list.size()) {
        throw std::out_of_range("No name is selected in the choice.");
    }
    return ChosenName{list[position], static_cast<std::uint8_t>(position)};
}
