#pragma once

#include <botan/compression.h>

#include <cstdint>
#include <memory>

// A zlib (RFC 1950) decompressor for exactly one stream.
//
// Botan 3.7's own zlib decompressor dereferences a null stream when a stream
// ends exactly at the end of one update() piece and more input follows; a
// file decrypted without its settings header can reach that case. This
// decompressor treats any byte after the end of the stream as a compression
// error instead, which is what it is for every file this program writes:
// each compressed file holds a single stream.
//
// Errors use Botan's types: Compression_Error for anything that keeps the
// bytes from being exactly one complete stream, a stream that is still
// incomplete at the end included (a plaintext that merely starts like a
// stream is no stream either: the search over ciphers must take it as such),
// and Invalid_State only for a decompressor used before start(). Running out
// of memory is std::bad_alloc.
//
// Besides Botan's interface, which returns all the output of a piece at once,
// feed() and inflate_into() let the caller bound the output: a megabyte of
// compressed zeros inflates to a gigabyte.
class ZlibInflate final : public Botan::Decompression_Algorithm {
public:
    ZlibInflate();
    ~ZlibInflate() override;

    // --- bounded output -----------------------------------------------------
    // Hands over the next compressed bytes. They must stay valid until
    // inflate_into() has taken them all, that is, until it returns less than
    // the room it was given.
    void feed(const std::uint8_t* data, std::size_t size);
    // Inflates into `out`, at most `room` bytes (room > 0), and returns how
    // many it wrote. Less than `room` means that everything fed so far has
    // been taken and nothing more is pending.
    std::size_t inflate_into(std::uint8_t* out, std::size_t room);
    // After the last feed: throws Compression_Error unless the stream ended.
    void require_end() const;

    // --- Botan's interface ----------------------------------------------------
    void start() override;
    void update(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset = 0) override;
    void finish(Botan::secure_vector<std::uint8_t>& final_block, std::size_t offset = 0) override;
    std::string name() const override { return "Zlib"; }
    void clear() override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool ended_ = false;
};
