#include "engine/InputFile.h"

namespace fs = std::filesystem;

BufferedInputFile::BufferedInputFile(const fs::path& path, std::size_t bufferSize) : buffer_(bufferSize) {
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
