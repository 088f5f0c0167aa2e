/*
 * Builds random passwords from character sets the caller switches on. generate_password checks the
 * settings and passes them to one of two modes. Memorable mode draws from letters, digits and
 * space, and draws again whenever a character equals the one before it. Normal mode also allows
 * symbols, brackets, dash and underscore. It steps past adjacent repeats, shuffles the result, and
 * then repairs any neighbours the shuffle made equal. Every random index comes from
 * getRandomNumber, with useJitter passed through unchanged.
 */
#include "engine/PasswordGenerator.h"

#include "engine/Randomness.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^*=+|;:,.?/";
constexpr std::string_view kBrackets = "[]{}<>()";
constexpr std::string_view kSpace = " ";
constexpr std::string_view kDash = "-";
constexpr std::string_view kUnderscore = "_";

// Characters that are easily mistaken for one another when read or typed.
constexpr std::string_view kLookAlikes = "l1O0oi|I";

// One candidate set and whether the caller switched it on.
struct PoolPart {
    bool chosen;
    std::string_view characters;
};

// The chosen parts in the order given, without the look-alikes when asked.
std::string buildPool(std::initializer_list<PoolPart> parts, bool excludeSimilar) {
    std::string pool;
    for (const PoolPart& part : parts) {
        if (part.chosen) {
            pool += part.characters;
        }
    }
    // The look-alikes are removed from every part. For example, lowercase drops l, o and i and
    // keeps 23 letters, digits keep 8, and symbols lose the bar.
    if (excludeSimilar) {
        pool.erase(std::remove_if(pool.begin(), pool.end(),
                                  [](char c) { return kLookAlikes.find(c) != std::string_view::npos; }),
                   pool.end());
    }
    return pool;
}

// Gives an index in [0, count - 1]. Every caller has already made sure count is at least 2.
std::size_t drawIndex(std::size_t count, bool useJitter) {
    return static_cast<std::size_t>(getRandomNumber(0, count - 1, useJitter));
}

std::string generateMemorable(std::size_t length, bool lower, bool upper, bool digits, bool excludeSimilar,
                              bool space, bool useJitter) {
    // symbols and brackets pass the caller's check but are ignored here. A memorable request with
    // only symbols therefore reaches this check and throws.
    if (!lower && !upper && !digits && !space) {
        throw std::runtime_error(
            "Memorable passwords require at least one of lowercase, uppercase, digits, or spaces.");
    }

    const std::string pool =
        buildPool({{lower, kLowercase}, {upper, kUppercase}, {digits, kDigits}, {space, kSpace}}, excludeSimilar);
    if (pool.empty()) {
        throw std::runtime_error("Character pool is empty. Cannot generate password.");
    }
    // Every character must differ from its predecessor, which a single
    // character (the lone space) can never do: redrawing would not end.
    if (pool.size() < 2) {
        throw std::runtime_error("Character pool must contain at least two unique characters.");
    }

    std::string password;
    password.reserve(length);
    char previous = '\0';
    // No pool character is '\0', so the first draw is never redrawn. The parts' characters are
    // distinct, so a pool of two or more always offers another character.
    for (std::size_t k = 0; k < length; ++k) {
        char c = pool[drawIndex(pool.size(), useJitter)];
        while (c == previous) {
            c = pool[drawIndex(pool.size(), useJitter)];
        }
        password += c;
        previous = c;
    }
    return password;
}

std::string generateNormal(std::size_t length, bool lower, bool upper, bool digits, bool symbols,
                           bool excludeSimilar, bool space, bool brackets, bool dash, bool underscore,
                           bool useJitter) {
    const std::string pool = buildPool({{lower, kLowercase},
                                        {upper, kUppercase},
                                        {digits, kDigits},
                                        {symbols, kSymbols},
                                        {space, kSpace},
                                        {dash, kDash},
                                        {underscore, kUnderscore},
                                        {brackets, kBrackets}},
                                       excludeSimilar);
    if (pool.size() < 2) {
        throw std::runtime_error("Character pool must contain at least two unique characters.");
    }
    const std::size_t count = pool.size();

    // Draw, stepping once past a character that repeats its predecessor.
    std::string password;
    password.reserve(length);
    char previous = '\0';
    for (std::size_t k = 0; k < length; ++k) {
        const std::size_t i = drawIndex(count, useJitter);
        char c = pool[i];
        // Pool characters are distinct, so the next index always holds a different one. With count
        // 10 and i 9, the step wraps to index 0.
        if (c == previous) {
            c = pool[(i + 1) % count];
        }
        password += c;
        previous = c;
    }

    // Shuffle so that the characters' positions do not follow the drawing.
    for (std::size_t k = password.size() - 1; k >= 1; --k) {
        // Fisher-Yates: r lies in [0, k], so each position swaps with itself or an earlier one.
        const std::size_t r = static_cast<std::size_t>(getRandomNumber(0, k, useJitter));
        std::swap(password[r], password[k]);
    }

    // The shuffle may have put equal characters side by side again. Each
    // repaired character is compared with the next at the following step.
    for (std::size_t k = 1; k < password.size(); ++k) {
        if (password[k] == password[k - 1]) {
            // Only pool[j] can match the left neighbour, so the loop steps forward at most once.
            // The random start keeps the choice spread over the pool.
            std::size_t j = drawIndex(count, useJitter);
            while (pool[j] == password[k - 1]) {
                j = (j + 1) % count;
            }
            password[k] = pool[j];
        }
    }
    return password;
}

} // namespace

std::string PasswordGenerator::generate_password(std::int32_t length, bool lower, bool upper, bool digits,
                                                 bool symbols, bool excludeSimilar, bool space, bool brackets,
                                                 bool dash, bool underscore, bool memorable, bool useJitter) {
    if (length <= 0) {
        throw std::invalid_argument("Password length must be greater than zero.");
    }
    // A space, dash or underscore alone does not count as a type here.
    if (!lower && !upper && !digits && !symbols && !brackets) {
        throw std::invalid_argument("At least one character type must be selected.");
    }

    // The cast cannot wrap, because length is already known to be positive.
    const std::size_t count = static_cast<std::size_t>(length);
    if (memorable) {
        return generateMemorable(count, lower, upper, digits, excludeSimilar, space, useJitter);
    }
    return generateNormal(count, lower, upper, digits, symbols, excludeSimilar, space, brackets, dash,
                          underscore, useJitter);
}
