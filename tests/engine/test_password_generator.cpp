#include "engine/PasswordGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// The generator's options as bits, so that a table row or a loop counter can
// name a combination.
enum : unsigned {
    Lower = 1u << 0,
    Upper = 1u << 1,
    Digits = 1u << 2,
    Symbols = 1u << 3,
    Similar = 1u << 4,
    Space = 1u << 5,
    Brackets = 1u << 6,
    Dash = 1u << 7,
    Underscore = 1u << 8,
    Memorable = 1u << 9,
    Jitter = 1u << 10,
};
constexpr unsigned kEveryClass = Lower | Upper | Digits | Symbols | Space | Brackets | Dash | Underscore;
constexpr unsigned kOptionCount = 10; // every bit but Jitter

std::string generate(std::int32_t length, unsigned options) {
    PasswordGenerator generator;
    auto has = [options](unsigned bit) { return (options & bit) != 0; };
    return generator.generate_password(length, has(Lower), has(Upper), has(Digits), has(Symbols), has(Similar),
                                       has(Space), has(Brackets), has(Dash), has(Underscore), has(Memorable),
                                       has(Jitter));
}

const std::string kLookAlikes = "l1O0oi|I";

std::set<char> charsOf(const std::string& text) { return {text.begin(), text.end()}; }

// The characters a password of these options may hold, written out here
// independently of the generator's own pools.
std::set<char> allowedChars(unsigned options) {
    std::string chars;
    if (options & Lower) chars += "abcdefghijklmnopqrstuvwxyz";
    if (options & Upper) chars += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (options & Digits) chars += "0123456789";
    if (options & Space) chars += " ";
    if (!(options & Memorable)) {
        if (options & Symbols) chars += "!@#$%^*=+|;:,.?/";
        if (options & Brackets) chars += "[]{}<>()";
        if (options & Dash) chars += "-";
        if (options & Underscore) chars += "_";
    }
    std::set<char> allowed = charsOf(chars);
    if (options & Similar) {
        for (char c : kLookAlikes) allowed.erase(c);
    }
    return allowed;
}

// Whether these options must be refused rather than give a password.
bool refused(unsigned options) {
    if (!(options & (Lower | Upper | Digits | Symbols | Brackets))) {
        return true;
    }
    if ((options & Memorable) && !(options & (Lower | Upper | Digits | Space))) {
        return true;
    }
    return allowedChars(options).size() < 2;
}

void expectValidPassword(const std::string& password, std::int32_t length, const std::set<char>& allowed) {
    ASSERT_EQ(password.size(), static_cast<std::size_t>(length)) << '"' << password << '"';
    for (std::size_t k = 0; k < password.size(); ++k) {
        EXPECT_TRUE(allowed.count(password[k])) << "unexpected '" << password[k] << "' in \"" << password << '"';
        if (k > 0) {
            EXPECT_NE(password[k], password[k - 1]) << "equal neighbours at " << k << " in \"" << password << '"';
        }
    }
}

TEST(PasswordGeneratorTest, RefusesSettingsThatCannotGiveAPassword) {
    const std::string lengthMessage = "Password length must be greater than zero.";
    const std::string classMessage = "At least one character type must be selected.";
    const std::string memorableMessage =
        "Memorable passwords require at least one of lowercase, uppercase, digits, or spaces.";
    const std::string poolMessage = "Character pool must contain at least two unique characters.";
    struct Case {
        const char* name;
        std::int32_t length;
        unsigned options;
        const std::type_info& type;
        const std::string& message;
    };
    const Case cases[] = {
        {"length 0", 0, kEveryClass, typeid(std::invalid_argument), lengthMessage},
        {"length -1, memorable", -1, kEveryClass | Memorable, typeid(std::invalid_argument), lengthMessage},
        {"lowest length, no class", std::numeric_limits<std::int32_t>::min(), 0, typeid(std::invalid_argument),
         lengthMessage},
        {"nothing set", 8, 0, typeid(std::invalid_argument), classMessage},
        {"space, dash, underscore", 8, Space | Dash | Underscore | Similar, typeid(std::invalid_argument),
         classMessage},
        {"memorable, space, dash, underscore", 8, Space | Dash | Underscore | Memorable,
         typeid(std::invalid_argument), classMessage},
        {"memorable, symbols", 8, Symbols | Memorable, typeid(std::runtime_error), memorableMessage},
        {"memorable, no letter, digit or space", 8, Symbols | Brackets | Dash | Underscore | Similar | Memorable,
         typeid(std::runtime_error), memorableMessage},
        {"memorable, lone space", 2, Symbols | Space | Memorable, typeid(std::runtime_error), poolMessage},
        {"memorable, lone space, similar", 20, Brackets | Space | Similar | Memorable, typeid(std::runtime_error),
         poolMessage},
        {"memorable, lone space, length 1", 1, Symbols | Space | Memorable, typeid(std::runtime_error),
         poolMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const std::string password = generate(c.length, c.options);
            ADD_FAILURE() << "no error, got \"" << password << '"';
        } catch (const std::exception& e) {
            EXPECT_TRUE(typeid(e) == c.type) << "thrown type " << typeid(e).name();
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Every combination of the ten options, each with a short length between 1
// and 9: a password of exactly that length, from the allowed characters only
// (which also keeps look-alikes out with the similar option, and symbols,
// brackets, dash and underscore out of memorable passwords), with no equal
// neighbours; or an error where the options leave too little to draw from.
TEST(PasswordGeneratorTest, EveryOptionCombinationGivesAValidPasswordOrAnError) {
    for (unsigned options = 0; options < (1u << kOptionCount); ++options) {
        const std::int32_t length = static_cast<std::int32_t>(1 + options % 9);
        SCOPED_TRACE("options " + std::to_string(options) + ", length " + std::to_string(length));
        if (refused(options)) {
            EXPECT_ANY_THROW(generate(length, options));
            continue;
        }
        expectValidPassword(generate(length, options), length, allowedChars(options));
    }
}

// Long passwords over small pools: every pool character shows up (so no index
// falls off either end of the pool and no wrong character is removed), none
// other does, and the shuffle's many equal neighbours are all repaired.
TEST(PasswordGeneratorTest, LongPasswordsUseTheWholePoolAndNothingElse) {
    struct Case {
        const char* name;
        unsigned options;
        std::int32_t length;
        std::string expected;
    };
    const Case cases[] = {
        {"brackets", Brackets, 250, "[]{}<>()"},
        {"digits without look-alikes", Digits | Similar, 250, "23456789"},
        {"symbols without look-alikes", Symbols | Similar, 400, "!@#$%^*=+;:,.?/"},
        {"brackets, space, dash, underscore", Brackets | Space | Dash | Underscore, 400, "[]{}<>() -_"},
        {"memorable digits and space", Digits | Space | Memorable | Symbols, 300, "0123456789 "},
        {"memorable letters without look-alikes", Lower | Upper | Similar | Memorable, 1000,
         "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = generate(c.length, c.options);
        const std::set<char> expected = charsOf(c.expected);
        expectValidPassword(password, c.length, expected);
        EXPECT_EQ(charsOf(password), expected);
    }
}

TEST(PasswordGeneratorTest, DrawsWithTheJitterGenerator) {
    for (unsigned options : {Lower | Digits, Lower | Digits | Memorable}) {
        SCOPED_TRACE("options " + std::to_string(options));
        expectValidPassword(generate(6, options | Jitter), 6, allowedChars(options));
    }
}

} // namespace
