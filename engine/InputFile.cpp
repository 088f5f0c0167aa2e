#include "engine/InputFile.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

// --- FileInputBuffer -------------------------------------------------------------

FileInputBuffer::FileInputBuffer(std::size_t size) : buffer_(size) { dropBuffer(); }

bool FileInputBuffer::open(const fs::path& path) {
    // Only a regular file opens, and never waits (ReadOnlyFile): a FIFO or a
    // device put where a chosen file was fails here at once.
    std::error_code ignored;
    const bool opened = file_.open(path, ignored) == ReadOnlyFile::Opened::Open;
    dropBuffer();
    return opened;
}

std::size_t FileInputBuffer::readOnce(char* data, std::size_t size) {
    std::error_code error;
    const std::size_t got = file_.read(data, size, error);
    if (error) {
        throw std::system_error(error, "Reading the input file");
    }
    return got;
}

FileInputBuffer::int_type FileInputBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (!file_.is_open()) {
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
    if (done == wanted || !file_.is_open()) {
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
    if (!file_.is_open() || (which & std::ios_base::in) == 0) {
        return failed;
    }
    ReadOnlyFile::From from = dir == std::ios_base::end ? ReadOnlyFile::From::End : ReadOnlyFile::From::Start;
    if (dir == std::ios_base::cur) {
        // The file's offset is ahead of the reader by what is still buffered.
        const std::optional<std::int64_t> fileOffset = file_.seek(0, ReadOnlyFile::From::Here);
        if (!fileOffset) {
            return failed;
        }
        const off_type here = static_cast<off_type>(*fileOffset) - static_cast<off_type>(egptr() - gptr());
        if (off == 0) {
            return pos_type(here); // only asked where it is: the buffer stays
        }
        off += here;
        from = ReadOnlyFile::From::Start;
    }
    const std::optional<std::int64_t> to = file_.seek(static_cast<std::int64_t>(off), from);
    if (!to) {
        return failed;
    }
    dropBuffer();
    return pos_type(static_cast<off_type>(*to));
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

bool pathsNameSameFile(const fs::path& a, const fs::path& b) {
    if (a == b) {
        return true;
    }
    std::error_code ec;
    // Only an existing output can be the input under another name.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}
