// Which name a cipher or key-derivation choice stands for, "Auto" included.

#include "ui/runs/NameChoice.h"

#include <botan/rng.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Both maps put "Auto" under key 0 ahead of the real names, which is the layout chooseName and
// namesWithoutAuto work on.
const NameMap kKdfs = {{0, "Auto"}, {1, "Argon2id"}, {2, "Scrypt"}};
const NameMap kCiphers = {{0, "Auto"}, {1, "AES-256/GCM"}, {2, "Serpent/GCM"}, {3, "Twofish/GCM"}, {4, "Camellia-256/GCM"}};

// Hands out the same byte again and again, and counts the bytes drawn.
class SameByte : public Botan::RandomNumberGenerator {
public:
    explicit SameByte(std::uint8_t byte) : byte_(byte) {}
    std::string name() const override { return "same byte"; }
    bool accepts_input() const override { return false; }
    bool is_seeded() const override { return true; }
    void clear() override {}
    // Lets a test check how many random bytes a choice consumed: one for "Auto", none for an
    // explicit pick.
    int drawn = 0;

private:
    // Gives every requested byte the same value, so each test case fixes the byte that "Auto"
    // sees.
    void fill_bytes_with_input(std::span<std::uint8_t> out, std::span<const std::uint8_t>) override {
        for (auto& b : out) {
            b = byte_;
            ++drawn;
        }
    }
    std::uint8_t byte_;
};

// Every case matches the byte modulo the number of real names: 255 % 2 = 1 gives Scrypt, and 255 %
// 4 = 3 gives Camellia-256/GCM. Because 256 divides evenly by 2 and by 4, each name gets the same
// share of byte values.
TEST(NameChoice, AutoDrawsOneByteAndEveryNameIsEquallyLikely) {
    const struct {
        std::uint8_t byte;
        const NameMap& names;
        const char* name;
        std::uint8_t listIndex;
    } cases[] = {
        {5, kKdfs, "Scrypt", 1},   {6, kKdfs, "Argon2id", 0},         {255, kKdfs, "Scrypt", 1},
        {0, kCiphers, "AES-256/GCM", 0}, {5, kCiphers, "Serpent/GCM", 1}, {255, kCiphers, "Camellia-256/GCM", 3},
    };
    for (const auto& c : cases) {
        SameByte rng(c.byte);
        const ChosenName chosen = chooseName({"Auto", 0}, c.names, false, rng);
        EXPECT_EQ(chosen.name, c.name) << int(c.byte);
        EXPECT_EQ(chosen.listIndex, c.listIndex) << int(c.byte);
        EXPECT_EQ(rng.drawn, 1);
    }
}

// Without the header box, index 2 of kCiphers is map key 2, Serpent/GCM, which sits at list index
// 1 once "Auto" is dropped.
TEST(NameChoice, ASelectionCountsInTheMapOrInTheListWithoutAuto) {
    SameByte rng(0);
    // "Auto" present: item i is map entry i.
    EXPECT_EQ(chooseName({"Serpent/GCM", 2}, kCiphers, false, rng).name, "Serpent/GCM");
    EXPECT_EQ(chooseName({"Serpent/GCM", 2}, kCiphers, false, rng).listIndex, 1);
    // "Auto" removed (the header box): item i is list entry i.
    EXPECT_EQ(chooseName({"Scrypt", 1}, kKdfs, true, rng).name, "Scrypt");
    EXPECT_EQ(chooseName({"AES-256/GCM", 0}, kCiphers, true, rng).listIndex, 0);
    // Explicit picks draw no random byte, and an index of -1 throws out_of_range.
    EXPECT_EQ(rng.drawn, 0);
    EXPECT_THROW(chooseName({"", -1}, kCiphers, false, rng), std::out_of_range);
}

TEST(NameChoice, NamesWithoutAutoSkipTheFirstEntry) {
    EXPECT_EQ(namesWithoutAuto(kCiphers),
              (std::vector<std::string>{"AES-256/GCM", "Serpent/GCM", "Twofish/GCM", "Camellia-256/GCM"}));
    EXPECT_EQ(namesWithoutAuto(kKdfs), (std::vector<std::string>{"Argon2id", "Scrypt"}));
    // A map holding only "Auto", or an empty map, yields no names.
    EXPECT_TRUE(namesWithoutAuto({{0, "Auto"}}).empty());
    EXPECT_TRUE(namesWithoutAuto({}).empty());
}

} // namespace
