/*
 * Writes an output into a hidden temporary file beside its destination and renames it into place
 * only once it is complete and synced; it also opens input files with a large stream buffer.
 * PendingOutputFile owns a FileOutputBuffer, which gathers writes in a secure buffer and passes
 * them to the descriptor in large pieces, and an ostream over it. Callers write through stream(),
 * may call reopen() to start over, and then call commit(). The destructor discards the temporary
 * file unless commit() succeeded.
 */
#include "engine/OutputFile.h"

#include <botan/hex.h>
#include <botan/system_rng.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

#ifdef QUORVANE_IO_BLOCK_SIZE
constexpr std::size_t STREAM_BUFFER_SIZE = QUORVANE_IO_BLOCK_SIZE; // fuzz builds (see StreamPipeline.h)
#else
constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 20;
#endif

// Eight bytes from the system generator give 16 lowercase hex digits for the temporary name.
std::string randomSuffix() {
    std::uint8_t bytes[8];
    Botan::system_rng().randomize(bytes, sizeof bytes);
    return Botan::hex_encode(bytes, sizeof bytes, false);
}

// Syncing the folder makes a rename into it durable. An empty parent path means the current
// directory, and a failure to open or sync it is ignored.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// --- FileOutputBuffer ------------------------------------------------------------

FileOutputBuffer::FileOutputBuffer(std::size_t size) : buffer_(size) {}

FileOutputBuffer::~FileOutputBuffer() { abandon(); }

bool FileOutputBuffer::create(const fs::path& path) {
    // Closes any file opened earlier, so one buffer never holds two descriptors. O_EXCL makes the
    // open fail rather than write into a file that already exists.
    abandon();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    failed_ = fd_ < 0;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return fd_ >= 0;
}

bool FileOutputBuffer::truncate() {
    if (fd_ < 0) {
        return false;
    }
    // Bytes buffered for the old contents are dropped, not written.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    failed_ = ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0;
    return !failed_;
}

bool FileOutputBuffer::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            // A write interrupted by a signal is retried. A short write moves on by the bytes
            // taken: a 10-byte write that takes 6 goes on with the last 4.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileOutputBuffer::drain() {
    // Once a write has failed, every later drain fails too, until create or truncate resets
    // failed_.
    if (fd_ < 0 || failed_) {
        return false;
    }
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (pending > 0 && !writeAll(pbase(), pending)) {
        failed_ = true;
        return false;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type ch) {
    if (!drain()) {
        return traits_type::eof();
    }
    // With eof only the buffer is flushed; otherwise the character goes into the emptied buffer,
    // which always has room.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize FileOutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (fd_ < 0 || failed_) {
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(n);
    const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (size <= room) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(size));
        return n;
    }
    if (!drain()) {
        return 0;
    }
    // A piece at least as large as the buffer goes straight to the descriptor. A smaller one fits
    // the emptied buffer: 4096 bytes with 2048 left drains, then copies all 4096.
    if (size >= buffer_.size()) {
        if (!writeAll(s, size)) {
            failed_ = true;
            return 0;
        }
        return n;
    }
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
}

int FileOutputBuffer::sync() { return drain() ? 0 : -1; }

bool FileOutputBuffer::finish() {
    if (fd_ < 0) {
        return false;
    }
    // The data must be on disk before the file takes its final name: the
    // caller may delete the input once it reports success.
    bool ok = drain() && ::fsync(fd_) == 0;
    // The descriptor is closed even when the drain or sync failed, and fd_ is cleared either way,
    // so abandon never closes it again.
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    return ok;
}

void FileOutputBuffer::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// --- PendingOutputFile -------------------------------------------------------------

PendingOutputFile::PendingOutputFile(fs::path destination)
    : destination_(std::move(destination)), buffer_(STREAM_BUFFER_SIZE), out_(&buffer_) {
    const fs::path folder = destination_.parent_path();
    const std::string name = destination_.filename().string();
    // The name must not exist yet; a handful of tries rules out a clash with
    // a stale temporary file, and a folder that cannot take new files fails
    // every try.
    for (int attempt = 0; attempt < 8 && !buffer_.is_open(); ++attempt) {
        // Keeping the temporary file in the destination's folder keeps the rename on one file
        // system.
        temp_ = folder / ("." + name + "." + randomSuffix() + ".part");
        buffer_.create(temp_);
    }
    if (!buffer_.is_open()) {
        // An empty temp_ keeps discard from removing a file this object did not create.
        temp_.clear();
        out_.setstate(std::ios::badbit);
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (!committed_) {
        discard();
    }
}

bool PendingOutputFile::reopen() {
    if (committed_ || !buffer_.truncate()) {
        return false;
    }
    // Clears the error state left by the earlier attempt so that writing can go on.
    out_.clear();
    return true;
}

bool PendingOutputFile::commit() {
    if (committed_ || !buffer_.is_open()) {
        return false;
    }
    // The stream's state is read before finish closes the descriptor, so an error hit while
    // writing still fails the commit.
    const bool written = static_cast<bool>(out_);
    if (!buffer_.finish() || !written) {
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
    // The result does not depend on the folder sync.
    syncFolder(destination_.parent_path());
    return true;
}

std::error_code PendingOutputFile::discard() {
    buffer_.abandon();
    out_.setstate(std::ios::badbit);
    std::error_code ec;
    if (!temp_.empty()) {
        fs::remove(temp_, ec);
        // Clearing temp_ makes a later discard, such as the destructor's, touch nothing on disk.
        temp_.clear();
    }
    return ec;
}

// --- input -----------------------------------------------------------------------------

BufferedInputFile::BufferedInputFile(const fs::path& path) : buffer_(STREAM_BUFFER_SIZE) {
    in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    in_.open(path, std::ios::in | std::ios::binary);
}

bool pathsNameSameFile(const fs::path& a, const fs::path& b) {
    // Equal strings match without touching the file system, even when neither path exists.
    // fs::equivalent reports an error when a path is missing, and that error is read as false.
    if (a == b) {
        return true;
    }
    std::error_code ec;
    // Only an existing output can be the input under another name.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}
