#pragma once

#include <botan/secmem.h>

#include <filesystem>
#include <fstream>

// An input file stream with a large buffer, so that reading in 4096-byte
// pieces does not cost a system call each. The buffer holds plaintext when
// encrypting, so it comes from the secure allocator and is wiped when the
// file goes.
class BufferedInputFile {
public:
    BufferedInputFile(const std::filesystem::path& path, std::size_t bufferSize);
    std::ifstream& stream() { return in_; }

private:
    Botan::secure_vector<char> buffer_;
    std::ifstream in_;
};

// True when the two paths name the same file: the same string, another
// spelling of it, a symbolic link or a hard link to it.
bool pathsNameSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
