#pragma once

#include <botan/secmem.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <vector>

// A stream buffer over a file descriptor with one large buffer.
//
// The file streams of the standard library write any piece of 1 KiB or more
// straight to the kernel, so 4096-byte pieces would cost a system call each;
// this one gathers them. The buffer holds plaintext when decrypting, so it
// comes from the secure allocator.
class FileOutputBuffer final : public std::streambuf {
public:
    explicit FileOutputBuffer(std::size_t size);
    ~FileOutputBuffer() override;

    // Creates the file, which must not exist yet (O_EXCL).
    bool create(const std::filesystem::path& path);
    // Empties the open file and starts writing it from its beginning again.
    bool truncate();
    bool is_open() const { return fd_ >= 0; }
    // Writes out the buffer, syncs the file to disk and closes it; false when
    // any of it failed.
    bool finish();
    // Closes without writing what is buffered.
    void abandon();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* data, std::size_t size);

    Botan::secure_vector<char> buffer_;
    int fd_ = -1;
    bool failed_ = false;
};

// An output file that appears at its destination only when it is complete.
//
// The bytes go to a fresh temporary file in the destination's folder; commit()
// writes out, syncs and closes it and only then renames it onto the
// destination. Until then, and after any failure, whatever stood at the
// destination stays as it was, and the destructor removes the temporary file.
class PendingOutputFile {
public:
    explicit PendingOutputFile(std::filesystem::path destination);
    ~PendingOutputFile();

    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    // False when no temporary file could be created (for instance, the
    // destination's folder does not exist or is not writable).
    bool is_open() const { return buffer_.is_open(); }

    std::ostream& stream() { return out_; }

    // Empties the temporary file and starts writing it anew.
    bool reopen();

    // Write out, sync, close and rename onto the destination. Returns false,
    // and removes the temporary file, when any of these failed.
    bool commit();

    // Closes and removes the temporary file; the destination is untouched.
    // Returns the error of the removal, if it failed.
    std::error_code discard();

    const std::filesystem::path& temporary_path() const { return temp_; }

private:
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    FileOutputBuffer buffer_;
    std::ostream out_;
    bool committed_ = false;
};

// An input file stream with a large buffer, so that reading in 4096-byte
// pieces does not cost a system call each.
class BufferedInputFile {
public:
    explicit BufferedInputFile(const std::filesystem::path& path);
    std::ifstream& stream() { return in_; }

private:
    std::vector<char> buffer_;
    std::ifstream in_;
};

// True when the two paths name the same file: the same string, another
// spelling of it, a symbolic link or a hard link to it.
bool pathsNameSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
