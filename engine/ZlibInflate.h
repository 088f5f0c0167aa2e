#pragma once

#include <botan/compression.h>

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
// Errors use Botan's types, as its own decompressor does: Compression_Error
// for data that is not a valid stream, Invalid_State for a stream that is
// still incomplete at finish().
class ZlibInflate final : public Botan::Decompression_Algorithm {
public:
    ZlibInflate();
    ~ZlibInflate() override;

    void start() override;
    void update(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset = 0) override;
    void finish(Botan::secure_vector<std::uint8_t>& final_block, std::size_t offset = 0) override;
    std::string name() const override { return "Zlib"; }
    void clear() override;

private:
    void process(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool ended_ = false;
};
