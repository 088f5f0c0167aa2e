#pragma once

#include "engine/SecureBytes.h"
#include "tests/support/TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// What the fuzz targets and the corpus tool share.
namespace fuzzsupport {

using testsupport::Bytes;
using testsupport::listNames;
using testsupport::pseudoRandomBytes;
using testsupport::readFile;
using testsupport::StderrCapture;
using testsupport::textLikeBytes;

// A broken property: prints what broke and aborts, so that libFuzzer keeps
// the input as a crash artifact.
[[noreturn]] void fail(const char* condition, const std::string& detail, const char* file, int line);

#define FUZZ_CHECK(condition, detail)                                          \
    do {                                                                       \
        if (!(condition)) {                                                    \
            ::fuzzsupport::fail(#condition, (detail), __FILE__, __LINE__);     \
        }                                                                      \
    } while (0)

// This process's scratch folder, made on first use: on tmpfs (/dev/shm) when
// there is one, so the file operations cost no disk. It is removed at exit;
// folders left behind by fuzzers that crashed are removed at the next start.
const std::filesystem::path& workDir();
// Removes everything in the scratch folder.
void clearWorkDir();

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}
std::string joined(const std::vector<std::string>& names);

// The fixed key under which the seed corpus is encrypted and the targets
// decrypt, and a second key that must never verify anything.
SecureBytes fixedKey();
SecureBytes otherKey();
// A salt that passes for a derived one; decryption never looks at it.
SecureBytes fixedSalt();

// The cipher list of a decryption run, in its order.
inline const std::vector<std::string>& cipherNames() { return testsupport::kCipherNames; }

} // namespace fuzzsupport
