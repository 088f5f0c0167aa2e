// Reading the plain prefix (settings header, nonce, salt) of any file. The
// input is the file's content.
#include "engine/FileEncryptor.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

using namespace fuzzsupport;

namespace {

constexpr std::size_t HEADER_SIZE = KeyManager::HEADER_SIZE;

// The salt and nonce have sizes no real file gives, so the checks can tell whether a read replaced
// or cleared them; the key and entropy must come back unchanged.
KeyManager::KeyParameters earlierParams() {
    KeyManager::KeyParameters p;
    p.key = fixedKey();
    p.salt = SecureBytes(7, 0xBB); // what an earlier file left
    p.iv = SecureBytes(5, 0xAA);
    p.entropy = SecureBytes(64, 0xEE);
    return p;
}

KeyManager::OptionalBriganHeader earlierHeader() {
    // Every byte 0xCC, so any byte that reading writes into the record shows in the memcmp below.
    KeyManager::OptionalBriganHeader h;
    std::memset(&h, 0xCC, sizeof h);
    return h;
}

bool sameBytes(const SecureBytes& got, const std::uint8_t* want, std::size_t size) {
    return got.size() == size && std::equal(got.begin(), got.end(), want);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clearWorkDir();
    const auto path = workDir() / "file";
    writeFile(path, data, size);

    // The marker needs at least 9 bytes; the 8-byte seed "marker-cut-at-8" therefore counts as a
    // file without a header.
    const bool marker = size > 8 && data[6] == 7 && data[7] == 7 && data[8] == 7;
    const std::size_t prefix = marker ? FileEncryptor::DATA_OFFSET_WITH_HEADER
                                      : FileEncryptor::DATA_OFFSET_WITHOUT_HEADER;
    // Complete only when the file holds the whole prefix of its own layout.
    const bool complete = size >= prefix;
    const KeyManager::KeyParameters before = earlierParams();
    const KeyManager::OptionalBriganHeader untouched = earlierHeader();
    FileEncryptor fe;

    auto checkParams = [&](const KeyManager::KeyParameters& p, bool read, const char* how) {
        const std::string what = std::string(how) + ", " + std::to_string(size) + " bytes";
        FUZZ_CHECK(p.key == before.key && p.entropy == before.entropy, "key or entropy changed: " + what);
        if (read) {
            // With a marker the nonce follows the header record, and the salt always follows the
            // nonce.
            const std::size_t at = marker ? HEADER_SIZE : 0;
            FUZZ_CHECK(sameBytes(p.iv, data + at, FileEncryptor::NONCE_SIZE), "nonce not from the file: " + what);
            FUZZ_CHECK(sameBytes(p.salt, data + at + FileEncryptor::NONCE_SIZE, KeyManager::SALT_SIZE),
                       "salt not from the file: " + what);
        } else {
            // Never the previous file's nonce and salt for this one.
            FUZZ_CHECK(p.iv.empty() && p.salt.empty(), "nonce or salt kept: " + what);
        }
    };

    {
        KeyManager::KeyParameters params = before;
        KeyManager::OptionalBriganHeader header = untouched;
        StderrCapture err;
        const PrefixRead read = readFilePrefix(path, params, &header);
        // A short file is Incomplete whatever its marker; otherwise the marker alone picks the
        // layout.
        const PrefixRead expected = !complete ? PrefixRead::Incomplete
                                    : marker  ? PrefixRead::WithHeader
                                              : PrefixRead::WithoutHeader;
        FUZZ_CHECK(read == expected, "read " + std::to_string(static_cast<int>(read)));
        const bool result = read == PrefixRead::WithHeader;
        checkParams(params, complete, "with a header record");
        if (result) {
            FUZZ_CHECK(std::memcmp(&header, data, HEADER_SIZE) == 0, "header record not from the file");
        } else if (!marker) {
            FUZZ_CHECK(std::memcmp(&header, &untouched, HEADER_SIZE) == 0, "header record written without a marker");
        }
        // Reading with a record must print nothing to stderr.
        FUZZ_CHECK(err.text().empty(), "diagnostic: " + err.text());
    }
    {
        // No record to read a header into.
        KeyManager::KeyParameters params = before;
        StderrCapture err;
        // Without a record the call returns false for every input. The nonce and salt come from
        // the file only when it is complete and has no marker.
        FUZZ_CHECK(!fe.read_encryption_data(path, params, nullptr), "true without a header record");
        checkParams(params, complete && !marker, "without a header record");
        // A marker, even on a short file, must give exactly this message.
        FUZZ_CHECK(err.text() == (marker ? "Error: header is nullptr.\n" : ""), "diagnostic: " + err.text());
    }
    return 0;
}
