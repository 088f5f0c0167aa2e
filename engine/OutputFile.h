#pragma once

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

// An output file that appears at its destination only when it is complete.
//
// The bytes go to a fresh temporary file in the destination's folder; commit()
// flushes, closes and syncs it and only then renames it onto the destination.
// Until then, and after any failure, whatever stood at the destination stays
// as it was, and the destructor removes the temporary file.
class PendingOutputFile {
public:
    explicit PendingOutputFile(std::filesystem::path destination);
    ~PendingOutputFile();

    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    // False when no temporary file could be created (for instance, the
    // destination's folder does not exist or is not writable).
    bool is_open() const { return out_.is_open(); }

    std::ofstream& stream() { return out_; }

    // Empties the temporary file and opens it again for writing.
    bool reopen();

    // Flush, close, sync and rename onto the destination. Returns false, and
    // removes the temporary file, when any of these failed.
    bool commit();

    // Closes and removes the temporary file; the destination is untouched.
    // Returns the error of the removal, if it failed.
    std::error_code discard();

    const std::filesystem::path& temporary_path() const { return temp_; }

private:
    void open_buffered(std::ios_base::openmode mode);

    std::filesystem::path destination_;
    std::filesystem::path temp_;
    std::vector<char> buffer_;
    std::ofstream out_;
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
