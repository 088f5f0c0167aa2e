/*
 * Computes a 32-byte BLAKE2s digest behind Botan's HashFunction interface. add_data compresses
 * full 64-byte blocks straight from the caller's buffer, but it keeps the most recent block, up to
 * 64 bytes, in block_, because only final_result knows which block is last and must flag it.
 * compress folds one block into the eight-word state_ and advances the 64-bit byte count counter_.
 * final_result zero-pads the held block, compresses it as last, writes state_ out little-endian
 * and calls clear, which the destructor's scrubbing of state_ and block_ complements.
 */
#include "engine/Blake2s.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// The BLAKE2s initialisation vector: it seeds state_ in clear and the upper half of the working
// vector in each compress.
constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                              0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// The order in which each of the ten rounds takes the message words.
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// The mixing function G on four words of the working vector.
[[gnu::always_inline]] inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                       std::uint32_t x, std::uint32_t y) {
    // The rotations by 16, 12, 8 and 7 are the BLAKE2s constants, and every addition wraps modulo
    // 2^32 because the words are unsigned.
    a += b + x;
    d = std::rotr(d ^ a, 16);
    c += d;
    b = std::rotr(b ^ c, 12);
    a += b + y;
    d = std::rotr(d ^ a, 8);
    c += d;
    b = std::rotr(b ^ c, 7);
}

// One round, with its message order known when it is compiled.
template <int R>
[[gnu::always_inline]] inline void round(std::array<std::uint32_t, 16>& v, const std::array<std::uint32_t, 16>& m) {
    constexpr const std::uint8_t* s = kSigma[R];
    // The first four calls mix the columns of the 4x4 word matrix and the last four mix its
    // diagonals, taking message words in the order of kSigma row R.
    mix(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
    mix(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
    mix(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
    mix(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
    mix(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
    mix(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
    mix(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
    mix(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// A fold expression runs round<0> through round<9> in order, so each round's message indices are
// compile-time constants.
template <int... R>
[[gnu::always_inline]] inline void rounds(std::array<std::uint32_t, 16>& v, const std::array<std::uint32_t, 16>& m,
                                          std::integer_sequence<int, R...>) {
    (round<R>(v, m), ...);
}

std::uint32_t loadLittleEndian(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    // memcpy avoids an unaligned load, since block may point into the caller's data at any offset.
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap32(word);
    }
    return word;
}

} // namespace

Blake2s256::Blake2s256() {
    clear();
}

Blake2s256::~Blake2s256() {
    Botan::secure_scrub_memory(state_.data(), sizeof state_);
    Botan::secure_scrub_memory(block_.data(), sizeof block_);
}

void Blake2s256::clear() {
    state_ = kIv;
    // The parameter block: digest length 32, no key, fan-out and depth 1.
    state_[0] ^= 0x01010000 ^ static_cast<std::uint32_t>(kOutputLength);
    counter_ = 0;
    Botan::secure_scrub_memory(block_.data(), sizeof block_);
    held_ = 0;
}

std::unique_ptr<Botan::HashFunction> Blake2s256::new_object() const {
    return std::make_unique<Blake2s256>();
}

std::unique_ptr<Botan::HashFunction> Blake2s256::copy_state() const {
    return std::make_unique<Blake2s256>(*this);
}

void Blake2s256::add_data(std::span<const std::uint8_t> input) {
    // An empty span may carry no pointer at all.
    if (input.empty()) {
        return;
    }
    const std::uint8_t* data = input.data();
    std::size_t length = input.size();
    // A held block is compressed only once more bytes follow it.
    if (held_ > 0 && held_ + length > kBlockLength) {
        // Example: held_ 10 and length 100 give taken 54, one compression, and then 46 bytes held.
        const std::size_t taken = kBlockLength - held_;
        std::memcpy(block_.data() + held_, data, taken);
        compress(block_.data(), false);
        held_ = 0;
        data += taken;
        length -= taken;
    }
    // The strict comparison keeps a final full block in block_, so 128 new bytes compress one
    // block and hold 64.
    for (; length > kBlockLength; data += kBlockLength, length -= kBlockLength) {
        compress(data, false);
    }
    std::memcpy(block_.data() + held_, data, length);
    held_ += length;
}

void Blake2s256::final_result(std::span<std::uint8_t> out) {
    // Empty input leaves held_ 0, so an all-zero block is compressed with counter 0.
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(held_), block_.end(), std::uint8_t{0});
    compress(block_.data(), true);
    for (std::size_t i = 0; i < kOutputLength; ++i) {
        // Byte i is byte i % 4 of word i / 4, which makes the output little-endian.
        out[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    }
    clear();
}

void Blake2s256::compress(const std::uint8_t* block, bool last) {
    // The final block counts only the bytes it holds.
    counter_ += last ? held_ : kBlockLength;

    std::array<std::uint32_t, 16> m;
    for (std::size_t i = 0; i < m.size(); ++i) {
        m[i] = loadLittleEndian(block + 4 * i);
    }
    std::array<std::uint32_t, 16> v;
    std::copy(state_.begin(), state_.end(), v.begin());
    std::copy(kIv.begin(), kIv.end(), v.begin() + 8);
    // The 64-bit byte count is split into low and high words.
    v[12] ^= static_cast<std::uint32_t>(counter_);
    v[13] ^= static_cast<std::uint32_t>(counter_ >> 32);
    if (last) {
        // Inverting v[14] marks the last block.
        v[14] = ~v[14];
    }

    rounds(v, m, std::make_integer_sequence<int, 10>{});

    for (std::size_t i = 0; i < state_.size(); ++i) {
        // Each state word absorbs both halves of the working vector.
        state_[i] ^= v[i] ^ v[i + 8];
    }
}
