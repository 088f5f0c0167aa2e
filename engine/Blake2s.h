#pragma once

#include <botan/hash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// BLAKE2s with a 256-bit digest and no key (RFC 7693): the same bytes as the
// library's "BLAKE2s(256)", at the speed of the system's own hashing tools.
// The library's version copies its input into the block one byte at a time
// and looks the message order of every round up in a table; this one
// compresses whole blocks straight from the input, with the rounds unrolled.
class Blake2s256 final : public Botan::HashFunction {
public:
    static constexpr std::size_t kOutputLength = 32;
    static constexpr std::size_t kBlockLength = 64;

    Blake2s256();
    ~Blake2s256() override;
    Blake2s256(const Blake2s256&) = default;
    Blake2s256& operator=(const Blake2s256&) = default;

    std::string name() const override { return "BLAKE2s(256)"; }
    std::size_t output_length() const override { return kOutputLength; }
    std::size_t hash_block_size() const override { return kBlockLength; }
    void clear() override;
    std::unique_ptr<Botan::HashFunction> new_object() const override;
    std::unique_ptr<Botan::HashFunction> copy_state() const override;

private:
    void add_data(std::span<const std::uint8_t> input) override;
    void final_result(std::span<std::uint8_t> out) override;
    // Mixes one block into the state; `last` marks the message's final block.
    void compress(const std::uint8_t* block, bool last);

    std::array<std::uint32_t, 8> state_{};
    // Bytes of the message compressed so far, with the block being compressed.
    std::uint64_t counter_ = 0;
    // The message's last bytes, held back until it is known whether more
    // follow: the final block is compressed differently.
    std::array<std::uint8_t, kBlockLength> block_{};
    std::size_t held_ = 0;
};
