#include "platform/OutputFile.h"

#include <botan/system_rng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Tries at a fresh name before giving up: a clash with an existing name is
// rare, and a folder that cannot take new files fails every try.
constexpr int NAME_TRIES = 8;
constexpr std::size_t LONGEST_TEMPORARY_NAME = 12;

// A fresh name of at most `limit` bytes: a dot, which hides it where there
// is room for one, and random letters and digits.
std::string temporaryName(std::size_t limit) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t length = std::min(limit, LONGEST_TEMPORARY_NAME);
    std::uint8_t random[LONGEST_TEMPORARY_NAME];
    Botan::system_rng().randomize(random, length);
    std::string name = length > 1 ? "." : "";
    for (std::size_t i = name.size(); i < length; ++i) {
        name += alphabet[random[i] % (sizeof alphabet - 1)];
    }
    return name;
}

fs::path folderOf(const fs::path& destination) {
    const fs::path folder = destination.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    // Without /proc it can only be read by setting it. Between the two calls
    // other threads' new files come out stricter, never wider.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Makes the folder's entry for a file just put there durable. A file system
// that cannot sync a folder (EINVAL) has nothing more to do.
bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// Whatever would keep the finished file from taking the destination's name,
// found before a byte is written rather than at the commit: a name longer
// than the folder's file system takes, a folder standing at the destination,
// or a folder the process may not write into.
bool destinationCanBeNamed(const fs::path& destination) {
    const fs::path folder = folderOf(destination);
    const long longestName = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longestName > 0 && destination.filename().native().size() > static_cast<std::size_t>(longestName)) {
        return false;
    }
    struct stat entry;
    if (::lstat(destination.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        return false;
    }
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether a failed fchmod only says that the file's mode cannot be set
// here: a file system that keeps none (FAT through FUSE gives ENOSYS), or a
// change the process may not make.
bool modeCannotBeSetHere(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

} // namespace

// --- FileOutputBuffer ------------------------------------------------------------

FileOutputBuffer::FileOutputBuffer(std::size_t size) : buffer_(size) {}

FileOutputBuffer::~FileOutputBuffer() { close(); }

void FileOutputBuffer::attach(int fd) {
    close();
    fd_ = fd;
    failed_ = false;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FileOutputBuffer::truncate() {
    if (fd_ < 0) {
        return false;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    failed_ = ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0;
    return !failed_;
}

bool FileOutputBuffer::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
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
    // A piece as large as the buffer goes straight to the file, even when the
    // buffer is empty: it takes a write of its own either way, and copying it
    // first would only add a pass over its bytes.
    if (size <= room && size < buffer_.size()) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(size));
        return n;
    }
    if (!drain()) {
        return 0;
    }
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

bool FileOutputBuffer::sync_to_disk() { return drain() && ::fsync(fd_) == 0; }

bool FileOutputBuffer::close() {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (fd_ < 0) {
        return true;
    }
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}

// --- PendingOutputFile -------------------------------------------------------------

PendingOutputFile::PendingOutputFile(fs::path destination, std::size_t bufferSize, ExistingOutput existing)
    : destination_(std::move(destination)), existing_(existing), buffer_(bufferSize), out_(&buffer_) {
    if (!destination_.filename().empty() && destinationCanBeNamed(destination_)) {
        const fs::path folder = folderOf(destination_);
        if (!openUnnamed(folder)) {
            openNamed(folder);
        }
    }
    if (!buffer_.is_open()) {
        out_.setstate(std::ios::badbit);
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (!committed_) {
        discard();
    }
}

bool PendingOutputFile::openUnnamed(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false; // the file system makes no file without a name, or the folder is not there
    }
    // Without /proc the file could take a name only with a privilege the
    // process may not have; a named stand-in always can.
    struct stat entry;
    if (::stat(procPath(fd).c_str(), &entry) != 0) {
        ::close(fd);
        return false;
    }
    buffer_.attach(fd);
    return true;
}

bool PendingOutputFile::openNamed(const fs::path& folder) {
    const std::size_t limit = destination_.filename().native().size();
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const fs::path path = folder / temporaryName(limit);
        // Readable by the owner alone while it has a name: it may replace a
        // file that others may not read.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            named_ = path;
            buffer_.attach(fd);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool PendingOutputFile::reopen() {
    if (committed_ || !buffer_.truncate()) {
        return false;
    }
    out_.clear();
    return true;
}

bool PendingOutputFile::takeFinalMode() {
    const int fd = buffer_.fd();
    mode_t mode;
    // An output that may replace nothing is a new file, whatever appears at
    // its destination meanwhile. One that replaces takes the mode and owner
    // of what it replaces only when that is a regular file itself: the entry
    // is looked at, not followed, since the rename replaces a symbolic link
    // and leaves its target as it was.
    struct stat replaced;
    if (existing_ == ExistingOutput::Replace && ::lstat(destination_.c_str(), &replaced) == 0 &&
        S_ISREG(replaced.st_mode)) {
        // The owner before the mode, since a change of owner clears the
        // set-id bits. Only a privileged process may give a file away, and
        // another process only to one of its own groups.
        if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            // Neither is ours to set: the file stays the process's own.
        }
        mode = replaced.st_mode & 0777;
    } else {
        mode = 0666 & ~currentUmask();
    }
    // A mode that cannot be set leaves the file with the one it was made
    // with, readable by the owner alone: safe, and no reason to lose it.
    return ::fchmod(fd, mode) == 0 || modeCannotBeSetHere(errno);
}

bool PendingOutputFile::linkAs(const fs::path& path) {
    const int fd = buffer_.fd();
    // Linking an open file directly takes CAP_DAC_READ_SEARCH; through its
    // /proc entry any process may.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno != ENOENT && errno != EPERM) {
        return false;
    }
    return ::linkat(AT_FDCWD, procPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

PendingOutputFile::Commit PendingOutputFile::putInPlace() {
    return named_.empty() ? putUnnamedInPlace() : putNamedInPlace();
}

PendingOutputFile::Commit PendingOutputFile::putUnnamedInPlace() {
    // A link never replaces: nothing at the destination, and the file takes
    // its name at once.
    if (linkAs(destination_)) {
        return Commit::Done;
    }
    if (errno != EEXIST) {
        return Commit::Failed;
    }
    if (existing_ == ExistingOutput::Keep) {
        return Commit::DestinationTaken;
    }
    // Something is there, and may go: link under a temporary name and rename
    // that over it, which replaces it in one step.
    const std::size_t limit = destination_.filename().native().size();
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const fs::path temporary = folderOf(destination_) / temporaryName(limit);
        if (!linkAs(temporary)) {
            if (errno == EEXIST) {
                continue;
            }
            return Commit::Failed;
        }
        if (::rename(temporary.c_str(), destination_.c_str()) == 0) {
            return Commit::Done;
        }
        ::unlink(temporary.c_str());
        return Commit::Failed;
    }
    return Commit::Failed;
}

PendingOutputFile::Commit PendingOutputFile::putNamedInPlace() {
    const auto placed = [this] {
        named_.clear();
        return Commit::Done;
    };
    if (existing_ == ExistingOutput::Replace) {
        return ::rename(named_.c_str(), destination_.c_str()) == 0 ? placed() : Commit::Failed;
    }
    if (::renameat2(AT_FDCWD, named_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) == 0) {
        return placed();
    }
    if (errno == EEXIST) {
        return Commit::DestinationTaken;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return Commit::Failed;
    }
    // The file system renames only by replacing (NFS, older FUSE): a second
    // name, which a link never takes from another file, then the stand-in's
    // goes.
    if (::link(named_.c_str(), destination_.c_str()) == 0) {
        // In place; should the stand-in's name stay, the file fails and the
        // discard tries once more to remove it.
        return ::unlink(named_.c_str()) == 0 ? placed() : Commit::Failed;
    }
    if (errno == EEXIST) {
        return Commit::DestinationTaken;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return Commit::Failed;
    }
    // Neither way is open on this file system: look, and rename at once.
    // Only a file put there in the instant between the two is replaced.
    struct stat entry;
    if (::lstat(destination_.c_str(), &entry) == 0) {
        return Commit::DestinationTaken;
    }
    if (errno != ENOENT) {
        return Commit::Failed;
    }
    return ::rename(named_.c_str(), destination_.c_str()) == 0 ? placed() : Commit::Failed;
}

PendingOutputFile::Commit PendingOutputFile::commit() {
    if (committed_ || !buffer_.is_open()) {
        return Commit::Failed;
    }
    // Mode and data must be on disk before the file takes the destination's
    // name: the caller may delete the input once this reports success.
    if (!out_ || !takeFinalMode() || !buffer_.sync_to_disk()) {
        discard();
        return Commit::Failed;
    }
    if (const Commit placed = putInPlace(); placed != Commit::Done) {
        discard();
        return placed;
    }
    committed_ = true;
    const bool closed = buffer_.close();
    return syncFolder(folderOf(destination_)) && closed ? Commit::Done : Commit::Failed;
}

std::error_code PendingOutputFile::discard() {
    buffer_.close();
    out_.setstate(std::ios::badbit);
    std::error_code ec;
    if (!named_.empty()) {
        fs::remove(named_, ec);
        named_.clear();
    }
    return ec;
}
