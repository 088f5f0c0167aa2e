#include "engine/ZlibInflate.h"

#include "engine/ZlibMemory.h"

#include <botan/exceptn.h>
#include <zlib.h>

#include <new>

namespace {

// What inflate() says of a stream that needs input that will never come.
[[noreturn]] void throwEndedEarly() {
    throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, Z_BUF_ERROR);
}

[[noreturn]] void throwInflateError(int rc) {
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, rc);
}

} // namespace

struct ZlibInflate::Stream {
    z_stream z{};
    // Botan's interface only: output gathers here before it replaces the
    // caller's buffer. Both hold plaintext, so both are secure buffers.
    Botan::secure_vector<std::uint8_t> out;
    Botan::secure_vector<std::uint8_t> chunk;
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
    // The window holds the plaintext inflated last.
    useSecureMemory(stream->z);
    const int rc = inflateInit(&stream->z);
    if (rc != Z_OK) {
        if (rc == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        throw Botan::Compression_Error("inflateInit", Botan::ErrorType::ZlibError, rc);
    }
    stream_ = std::move(stream);
}

void ZlibInflate::feed(const std::uint8_t* data, std::size_t size) {
    if (!stream_) {
        throw Botan::Invalid_State("ZlibInflate: not started");
    }
    if (size == 0) {
        return;
    }
    if (ended_) {
        // Bytes after the end of the stream: not a file we wrote.
        throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, Z_DATA_ERROR);
    }
    stream_->z.next_in = const_cast<std::uint8_t*>(data);
    stream_->z.avail_in = static_cast<uInt>(size);
}

std::size_t ZlibInflate::inflate_into(std::uint8_t* out, std::size_t room) {
    if (!stream_) {
        throw Botan::Invalid_State("ZlibInflate: not started");
    }
    if (ended_) {
        return 0;
    }
    z_stream& z = stream_->z;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(room);
    // inflate() returns once the input is taken, the output is full or the
    // stream has ended.
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = room - z.avail_out;
    if (rc == Z_STREAM_END) {
        ended_ = true;
        if (z.avail_in != 0) {
            throw Botan::Compression_Error("inflate", Botan::ErrorType::ZlibError, Z_DATA_ERROR);
        }
        return produced;
    }
    // Z_BUF_ERROR only says that no progress was possible without more input.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throwInflateError(rc);
    }
    return produced;
}

void ZlibInflate::require_end() const {
    if (!ended_) {
        throwEndedEarly();
    }
}

void ZlibInflate::update(Botan::secure_vector<std::uint8_t>& buf, std::size_t offset) {
    if (!stream_) {
        throw Botan::Invalid_State("ZlibInflate: not started");
    }
    if (buf.size() < offset) {
        throw Botan::Invalid_Argument("ZlibInflate: offset is out of range");
    }
    feed(buf.data() + offset, buf.size() - offset);
    auto& out = stream_->out;
    auto& chunk = stream_->chunk;
    chunk.resize(32 * 1024);
    out.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(offset));
    while (true) {
        const std::size_t produced = inflate_into(chunk.data(), chunk.size());
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (produced < chunk.size()) {
            break;
        }
    }
    buf.swap(out);
    out.clear();
}

void ZlibInflate::finish(Botan::secure_vector<std::uint8_t>& final_block, std::size_t offset) {
    update(final_block, offset);
    const bool ended = ended_;
    clear();
    if (!ended) {
        throwEndedEarly();
    }
}
