#include "engine/ZlibInflate.h"

#include <botan/exceptn.h>
#include <zlib.h>


struct ZlibInflate::Stream {
    z_stream z{};
    // Output accumulates here and is swapped into the caller's buffer; both
    // hold plaintext, so both are secure buffers.
    Botan::secure_vector<std::uint8_t> out;
    Botan::secure_vector<std::uint8_t> chunk = Botan::secure_vector<std::uint8_t>(32 * 1024);
};

ZlibInflate::ZlibInflate() = default;

ZlibInflate::~ZlibInflate() { clear(); }

void ZlibInflate::clear() {
    if (stream_) {
        inflateEnd(&stream_->z);
        stream_.reset();
    }
    ended_ = false;
}

void ZlibInflate::start() {
    clear();
    auto stream = std::make_unique<Stream>();
    const int rc = inflateInit(&stream->z);
    if (rc != Z_OK) {
        throw Botan::Compression_Error("inflateInit", Botan::ErrorType::ZlibError, rc);
    }
    stream_ = std::move(stream);
}

void ZlibInflate::process(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset) {
    if (!stream_) {
        throw Botan::Invalid_State("ZlibInflate: not started");
    }
    if (buf.size() < offset) {
        throw Botan::Invalid_Argument("ZlibInflate: offset is out of range");
    }

    const std::size_t inputSize = buf.size() - offset;
    if (inputSize == 0) {
        return;
    }
    if (ended_) {
        throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, Z_DATA_ERROR);
    }

    z_stream& z = stream_->z;
    auto& out = stream_->out;
    out.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(offset));
    z.next_in = buf.data() + offset;
    z.avail_in = static_cast<uInt>(inputSize);

    auto& chunk = stream_->chunk;
    while (true) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - z.avail_out;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (rc == Z_STREAM_END) {
            ended_ = true;
            if (z.avail_in != 0) {
                // Bytes after the end of the stream: not a file we wrote.
                throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, Z_DATA_ERROR);
            }
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, rc);
        }
        if (z.avail_in == 0 && z.avail_out != 0) {
            break; // all input consumed and nothing more pending
        }
        if (rc == Z_BUF_ERROR && z.avail_out != 0) {
            break; // no progress possible without more input
        }
    }
    buf.swap(out);
    out.clear();
}

void ZlibInflate::update(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset) { process(buf, offset); }

void ZlibInflate::finish(Botan::secure_vector<std::uint8_t>& final_block, std::size_t offset) {
    process(final_block, offset);
    const bool ended = ended_;
    clear();
    if (!ended) {
        throw Botan::Invalid_State("ZlibInflate: the compressed stream ended early");
    }
}
