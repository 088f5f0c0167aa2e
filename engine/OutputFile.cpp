#include "engine/OutputFile.h"

#include <botan/hex.h>
#include <botan/system_rng.h>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Large enough that the 4096-byte pieces reach the kernel in big writes.
constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 20;

std::string randomSuffix() {
    std::uint8_t bytes[8];
    Botan::system_rng().randomize(bytes, sizeof bytes);
    return Botan::hex_encode(bytes, sizeof bytes, false);
}

// fsync through a descriptor of our own: the stream has no way to reach its
// descriptor, and the data must be on disk before the file takes the
// destination's name (the caller may delete the input once we report success).
bool syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

} // namespace

PendingOutputFile::PendingOutputFile(fs::path destination)
    : destination_(std::move(destination)), buffer_(STREAM_BUFFER_SIZE) {
    fs::path folder = destination_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string name = destination_.filename().string();
    // The name must not exist yet; a handful of tries rules out a clash with
    // a stale temporary file, and a folder that cannot take new files fails
    // every try.
    for (int attempt = 0; attempt < 8 && !out_.is_open(); ++attempt) {
        temp_ = folder / ("." + name + "." + randomSuffix() + ".part");
        open_buffered(std::ios::out | std::ios::binary | std::ios_base::__noreplace);
    }
    if (!out_.is_open()) {
        temp_.clear();
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (!committed_) {
        discard();
    }
}

void PendingOutputFile::open_buffered(std::ios_base::openmode mode) {
    out_.clear();
    out_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.open(temp_, mode);
}

bool PendingOutputFile::reopen() {
    if (temp_.empty() || committed_) {
        return false;
    }
    if (out_.is_open()) {
        out_.close();
    }
    open_buffered(std::ios::out | std::ios::binary | std::ios::trunc);
    return out_.is_open();
}

bool PendingOutputFile::commit() {
    if (!out_.is_open() || committed_) {
        return false;
    }
    out_.flush();
    const bool written = static_cast<bool>(out_);
    out_.close();
    if (!written || out_.fail() || !syncPath(temp_, O_RDONLY)) {
        discard();
        return false;
    }
    std::error_code ec;
    fs::rename(temp_, destination_, ec);
    if (ec) {
        discard();
        return false;
    }
    committed_ = true;
    // Make the new name durable too; the data already are.
    fs::path folder = destination_.parent_path();
    syncPath(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
    return true;
}

std::error_code PendingOutputFile::discard() {
    if (out_.is_open()) {
        out_.close();
    }
    std::error_code ec;
    if (!temp_.empty()) {
        fs::remove(temp_, ec);
        temp_.clear();
    }
    return ec;
}

BufferedInputFile::BufferedInputFile(const fs::path& path) : buffer_(STREAM_BUFFER_SIZE) {
    in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    in_.open(path, std::ios::in | std::ios::binary);
}

bool pathsNameSameFile(const fs::path& a, const fs::path& b) {
    if (a == b) {
        return true;
    }
    std::error_code ec;
    // Only an existing output can be the input under another name.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}
