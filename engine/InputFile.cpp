#include "engine/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// --- FileInputBuffer -------------------------------------------------------------

FileInputBuffer::FileInputBuffer(std::size_t size) : buffer_(size) { dropBuffer(); }

FileInputBuffer::~FileInputBuffer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileInputBuffer::open(const fs::path& path) {
    // Opening a FIFO waits for its writer, and a signal may cut that short.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    dropBuffer();
    return fd_ >= 0;
}

std::size_t FileInputBuffer::readOnce(char* data, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd_, data, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "Reading the input file");
        }
    }
}

FileInputBuffer::int_type FileInputBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (fd_ < 0) {
        return traits_type::eof();
    }
    const std::size_t got = readOnce(buffer_.data(), buffer_.size());
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize FileInputBuffer::xsgetn(char* s, std::streamsize n) {
    const std::size_t wanted = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t done = 0;
    const auto takeBuffered = [&] {
        const std::size_t taking = std::min(wanted - done, static_cast<std::size_t>(egptr() - gptr()));
        std::memcpy(s + done, gptr(), taking);
        setg(eback(), gptr() + taking, egptr());
        done += taking;
    };
    takeBuffered();
    if (done == wanted || fd_ < 0) {
        return static_cast<std::streamsize>(done);
    }
    // A read as large as the buffer takes a system call of its own either
    // way; copying it through the buffer would only add a pass over its
    // bytes.
    if (wanted >= buffer_.size()) {
        while (done < wanted) {
            const std::size_t got = readOnce(s + done, wanted - done);
            if (got == 0) {
                break;
            }
            done += got;
        }
        return static_cast<std::streamsize>(done);
    }
    while (done < wanted && !traits_type::eq_int_type(underflow(), traits_type::eof())) {
        takeBuffered();
    }
    return static_cast<std::streamsize>(done);
}

FileInputBuffer::pos_type FileInputBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    const pos_type failed(off_type(-1));
    if (fd_ < 0 || (which & std::ios_base::in) == 0) {
        return failed;
    }
    int whence = dir == std::ios_base::end ? SEEK_END : SEEK_SET;
    if (dir == std::ios_base::cur) {
        // The file's offset is ahead of the reader by what is still buffered.
        const off_t fileOffset = ::lseek(fd_, 0, SEEK_CUR);
        if (fileOffset < 0) {
            return failed;
        }
        const off_type here = static_cast<off_type>(fileOffset) - static_cast<off_type>(egptr() - gptr());
        if (off == 0) {
            return pos_type(here); // only asked where it is: the buffer stays
        }
        off += here;
        whence = SEEK_SET;
    }
    const off_t to = ::lseek(fd_, static_cast<off_t>(off), whence);
    if (to < 0) {
        return failed;
    }
    dropBuffer();
    return pos_type(static_cast<off_type>(to));
}

FileInputBuffer::pos_type FileInputBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// --- BufferedInputFile -------------------------------------------------------------

BufferedInputFile::BufferedInputFile(const fs::path& path, std::size_t bufferSize)
    : buffer_(bufferSize), in_(&buffer_) {
    if (!buffer_.open(path)) {
        in_.setstate(std::ios::failbit);
    }
}

std::optional<OpenedFileStatus> BufferedInputFile::status() const {
    struct stat st;
    if (!is_open() || ::fstat(buffer_.fd(), &st) != 0) {
        return std::nullopt;
    }
    OpenedFileStatus status;
    status.regular = S_ISREG(st.st_mode);
    status.size = status.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return status;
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
