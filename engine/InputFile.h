#pragma once

#include "platform/ReadOnlyFile.h"

#include <botan/secmem.h>

#include <filesystem>
#include <istream>
#include <optional>
#include <streambuf>

// A stream buffer that reads a file through one large buffer, so that
// reading in 4096-byte pieces does not cost a system call each; a read of
// the buffer's size or more goes straight into the caller's memory, as a
// file stream of the standard library does. The buffer holds plaintext when
// encrypting, so it comes from the secure allocator and is wiped when the
// file goes. A failed read throws, which the stream reading through it
// records as its bad state.
class FileInputBuffer final : public std::streambuf {
public:
    explicit FileInputBuffer(std::size_t size);

    FileInputBuffer(const FileInputBuffer&) = delete;
    FileInputBuffer& operator=(const FileInputBuffer&) = delete;

    // Opens `path` for reading; false when it cannot be opened or names no
    // regular file.
    bool open(const std::filesystem::path& path);
    const ReadOnlyFile& file() const { return file_; }
    bool is_open() const { return file_.is_open(); }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // One read of the file into `data`; throws when it fails.
    std::size_t readOnce(char* data, std::size_t size);
    void dropBuffer() { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

    Botan::secure_vector<char> buffer_;
    ReadOnlyFile file_;
};

// An input file read through a FileInputBuffer of `bufferSize` bytes; only a
// regular file opens (ReadOnlyFile).
class BufferedInputFile {
public:
    BufferedInputFile(const std::filesystem::path& path, std::size_t bufferSize);

    bool is_open() const { return buffer_.is_open(); }
    std::istream& stream() { return in_; }

    // The file that is read as it stood when it was opened; empty while
    // none is open.
    std::optional<FileVersion> openedAs() const { return buffer_.file().openedAs(); }
    // The file that is read as it stands now, from its descriptor, and not
    // what its path names by now: the path may have been renamed or removed
    // since it was opened, or name another file. Empty when it cannot be
    // told.
    std::optional<FileVersion> version() const { return buffer_.file().version(); }

private:
    FileInputBuffer buffer_;
    std::istream in_;
};

// True when the two paths name the same file: the same string, another
// spelling of it, a symbolic link or a hard link to it.
bool pathsNameSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
