/*
 * A fuzz target for decryption. It turns one input into an encrypted file: the bytes as given
 * (RAW), or a file the engine encrypts from a plaintext or from a zlib stream plus a tail. It also
 * works out, from the file bytes alone, what decryption must give, using whole-buffer Botan AEAD
 * and plain zlib. Then FileEncryptor decrypts the file, and the harness checks the status, the
 * output bytes, which files the folder holds and each diagnostic line against that expectation.
 * The first input byte is a control byte, packed by controlByte() and unpacked the same way in
 * fuzzOneInput().
 */
#include "fuzz/DecryptHarness.h"

#include "engine/FileEncryptor.h"

#include <botan/aead.h>
#include <botan/exceptn.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace fuzzdecrypt {

namespace {

// The layout constants come from the engine itself, so the model reads the same offsets; it
// differs from the engine only in how it decrypts and inflates.
constexpr std::size_t HEADER_SIZE = KeyManager::HEADER_SIZE;
constexpr std::size_t NONCE_SIZE = FileEncryptor::NONCE_SIZE;
constexpr std::size_t TAG_SIZE = FileEncryptor::TAG_SIZE;
constexpr std::size_t WITH_HEADER = FileEncryptor::DATA_OFFSET_WITH_HEADER;
constexpr std::size_t WITHOUT_HEADER = FileEncryptor::DATA_OFFSET_WITHOUT_HEADER;
// Every line the engine writes to stderr during a decrypt must begin with this, checked at the end
// of fuzzOneInput().
const char* const kLinePrefix = "Exception during decryption: ";
// Written to "out" before decrypting when OLDER_OUTPUT is set; any failed decrypt must leave these
// bytes exactly as they were.
const Bytes kOlderOutput = {'o', 'l', 'd', 'e', 'r', ' ', 'o', 'u', 't', 'p', 'u', 't'};

} // namespace

// ---- the model ---------------------------------------------------------------
// Whole-buffer computations, independent of the engine's piecewise streaming.

std::optional<Bytes> gcmOpen(const std::string& cipher, const std::uint8_t* nonce, const std::uint8_t* header,
                             const std::uint8_t* region, std::size_t size) {
    // An unknown cipher name throws here rather than counting as a failed tag.
    auto mode = Botan::AEAD_Mode::create_or_throw(cipher, Botan::Cipher_Dir::Decryption);
    mode->set_key(fixedKey());
    // On the header path the header is associated data, so a changed header byte fails the tag.
    if (header != nullptr) {
        mode->set_associated_data(header, HEADER_SIZE);
    }
    mode->start(nonce, NONCE_SIZE);
    // The region is ciphertext followed by the tag; callers check it holds at least TAG_SIZE bytes
    // first, so only a wrong tag is expected to throw.
    SecureBytes buffer(region, region + size);
    try {
        mode->finish(buffer);
    } catch (const Botan::Invalid_Authentication_Tag&) {
        // Only a tag that does not verify is a nullopt; any other exception leaves the harness.
        return std::nullopt;
    }
    return Bytes(buffer.begin(), buffer.end());
}

// The model's inflater. It gives the content only when the bytes are exactly one complete zlib
// stream with nothing after it, and nullopt for a truncated, corrupt or trailed stream.
std::optional<Bytes> inflateWhole(const Bytes& stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        throw std::runtime_error("inflateInit");
    }
    // Starts at four times the input, at least 1024: a 100-byte stream gets 1024 bytes, a
    // 1000-byte one 4000, and the buffer doubles each time a call fills it.
    Bytes out(std::max<std::size_t>(1024, 4 * stream.size()));
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) {
            out.resize(2 * out.size());
        }
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        // Z_BUF_ERROR only means no progress was possible, so it is not taken as an error.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) {
            break;
        }
        // Room left over without the end means all input was taken by a stream that is not
        // complete.
        if (z.avail_out != 0) {
            break; // all input taken and the stream not ended
        }
    }
    // Bytes after the stream's end stay in avail_in, so a trailed stream is not whole.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) {
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

namespace {

struct Expectation {
    std::uint64_t status = RESULT_AUTH_FAILED;
    Bytes output;           // with RESULT_OK
    bool headerPath = false;
    bool authentic = false; // the tag verifies under the fixed key
};

// Mirrors the engine's choices: the marker picks the layout, the header path checks ranges and
// decrypts once, and the search tries each cipher.
Expectation expectationFor(const Bytes& file) {
    Expectation e;
    const auto& names = cipherNames();
    constexpr std::uint8_t mark = FileLayout::MARKER_BYTE;
    // The marker needs at least 9 bytes; a 9-byte file with it at offsets 6 to 8 takes the header
    // prefix and then fails the size check below.
    const bool marker = file.size() > 8 && file[6] == mark && file[7] == mark && file[8] == mark;
    const std::size_t prefix = marker ? WITH_HEADER : WITHOUT_HEADER;
    // Too short for its prefix: there is no nonce, so RESULT_EMPTY_KEY rather than a tag failure.
    if (file.size() < prefix) {
        // The prefix cannot be read: no nonce for any key.
        e.status = RESULT_EMPTY_KEY;
        return e;
    }
    const std::uint8_t* region = file.data() + prefix;
    const std::size_t regionSize = file.size() - prefix;

    if (marker) {
        e.headerPath = true;
        KeyManager::OptionalBriganHeader header;
        std::copy_n(file.data(), HEADER_SIZE, reinterpret_cast<std::uint8_t*>(&header));
        // Accepted ranges are cipher 0..3, KDF 0..1 and strength 0..2; anything else is refused as
        // RESULT_AUTH_FAILED.
        if (header.cipher_index > 3 || header.kdf_index > 1 || header.kdf_strength > 2) {
            e.status = RESULT_AUTH_FAILED; // refused before anything is decrypted
            return e;
        }
        // On this path a region too short for a tag is RESULT_DECRYPT_FAILED.
        if (regionSize < TAG_SIZE) {
            e.status = RESULT_DECRYPT_FAILED;
            return e;
        }
        // The nonce follows the header, and the header is the associated data.
        const auto plain = gcmOpen(names[header.cipher_index], file.data() + HEADER_SIZE, file.data(), region,
                                   regionSize);
        if (!plain) {
            e.status = RESULT_AUTH_FAILED;
            return e;
        }
        e.authentic = true;
        if (header.compressed == 0) {
            e.status = RESULT_OK;
            e.output = *plain;
            return e;
        }
        // A header that claims compression needs one whole stream; otherwise RESULT_DECRYPT_FAILED
        // with empty output.
        const auto inflated = inflateWhole(*plain);
        e.status = inflated ? RESULT_OK : RESULT_DECRYPT_FAILED;
        e.output = inflated.value_or(Bytes{});
        return e;
    }

    // The search: for each cipher in turn, first the plaintext's zlib
    // content when it is one whole stream, then the plaintext itself.
    if (regionSize < TAG_SIZE) {
        // Without the header a region shorter than a tag stays RESULT_AUTH_FAILED.
        return e;
    }
    // Ciphers are tried in cipherNames() order; the nonce is at the file's start and there is no
    // associated data, and the first that verifies decides.
    for (const auto& name : names) {
        if (const auto plain = gcmOpen(name, file.data(), nullptr, region, regionSize)) {
            e.authentic = true;
            e.status = RESULT_OK;
            // Inflated only when the plaintext is one whole stream; otherwise the plaintext as it
            // is.
            e.output = inflateWhole(*plain).value_or(*plain);
            return e;
        }
    }
    return e;
}

// ---- building the file ---------------------------------------------------------

// The plaintext that modes 1 and 2 encrypt.
Bytes plaintextOf(std::uint8_t mode, const std::uint8_t* body, std::size_t size) {
    if (mode == control::PLAINTEXT) {
        return Bytes(body, body + size);
    }
    // For example, body {23, 3, 'a','b','c','d','e'} gives level 23 % 10 = 3 and a tail of 3: "ab"
    // compressed, then "cde" appended.
    const int level = size > 0 ? body[0] % 10 : 0;
    std::size_t tail = size > 1 ? body[1] : 0;
    const std::uint8_t* rest = body + std::min<std::size_t>(size, 2);
    const std::size_t restSize = size - std::min<std::size_t>(size, 2);
    // A tail longer than what follows is clipped, so short bodies still give a plaintext.
    tail = std::min(tail, restSize);
    Bytes plain = zlibStream(Bytes(rest, rest + restSize - tail), level);
    plain.insert(plain.end(), rest + restSize - tail, rest + restSize);
    return plain;
}

std::string statusDetail(std::uint64_t got, const Expectation& e) {
    return "status " + std::to_string(got) + ", expected " + std::to_string(e.status) +
           (e.authentic ? " (the file verifies)" : " (the file does not verify)");
}

} // namespace

// compressBound() is the largest output compress2() can need, and the vector is then cut to the
// bytes it used.
Bytes zlibStream(const Bytes& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(size);
    return out;
}

// Encrypts with the fixed key and salt through the engine's own path, and fails the run if the
// engine cannot.
Bytes encryptWithEngine(const Bytes& plain, std::size_t cipher, bool header, bool compress, bool claimsCompression) {
    const fs::path in = workDir() / "plain";
    const fs::path out = workDir() / "made";
    writeFile(in, plain);
    FileEncryptor fe;
    KeyManager keys;
    keys.params.key = fixedKey();
    keys.params.salt = fixedSalt();
    keys.header = fe.build_header(1, static_cast<std::uint8_t>(cipher), 0, 0, claimsCompression ? 1 : 0, 0);
    const OptionFlags flags = testsupport::encryptFlags(header, compress);
    std::uint64_t status;
    {
        // Keeps the engine's stderr out of the run; its text goes into the failure message.
        StderrCapture quiet;
        status = fe.encrypt(keys, in, out, cipherNames().at(cipher), flags);
        FUZZ_CHECK(status == RESULT_OK, "the engine could not encrypt a plaintext of " +
                                            std::to_string(plain.size()) + " bytes: status " +
                                            std::to_string(status) + ", " + quiet.text());
    }
    Bytes file = readFile(out);
    // Removing both files leaves the work folder holding only what fuzzOneInput's folder checks
    // expect.
    fs::remove(in);
    fs::remove(out);
    return file;
}

// Builds an input that fuzzOneInput() reads as RAW with these flags, the file following the
// control byte.
Bytes rawInput(const Bytes& file, bool olderOutput, bool wrongKeyFirst) {
    Bytes input{static_cast<std::uint8_t>(control::RAW | (olderOutput ? control::OLDER_OUTPUT : 0) |
                                          (wrongKeyFirst ? control::WRONG_KEY_FIRST : 0))};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

namespace {
// Packs the same fields that fuzzOneInput() unpacks: mode, older output, a two-bit cipher at
// CIPHER_SHIFT and the compression claim.
std::uint8_t controlByte(std::uint8_t mode, std::size_t cipher, bool claims, bool older) {
    return static_cast<std::uint8_t>(mode | (older ? control::OLDER_OUTPUT : 0) | (cipher << control::CIPHER_SHIFT) |
                                     (claims ? control::CLAIMS_COMPRESSION : 0));
}
} // namespace

Bytes plaintextInput(const Bytes& plain, std::size_t cipher, bool claimsCompression, bool olderOutput) {
    Bytes input{controlByte(control::PLAINTEXT, cipher, claimsCompression, olderOutput)};
    input.insert(input.end(), plain.begin(), plain.end());
    return input;
}

Bytes streamAndTailInput(const Bytes& streamed, int level, const Bytes& tail, std::size_t cipher,
                         bool claimsCompression, bool olderOutput) {
    // The tail length travels in one byte, so 255 is the most plaintextOf() can read back.
    if (tail.size() > 255) {
        throw std::invalid_argument("a tail is at most 255 bytes");
    }
    Bytes input{controlByte(control::STREAM_AND_TAIL, cipher, claimsCompression, olderOutput),
                static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(tail.size())};
    input.insert(input.end(), streamed.begin(), streamed.end());
    input.insert(input.end(), tail.begin(), tail.end());
    return input;
}

void fuzzOneInput(const std::uint8_t* data, std::size_t size, Layout layout) {
    if (size == 0) {
        return;
    }
    // A fresh folder, so the listNames() checks see only this run's files.
    clearWorkDir();
    const std::uint8_t ctl = data[0];
    // A mode value of 3 is read as RAW, so every value of the mode bits means something.
    const std::uint8_t mode = (ctl & control::MODE_MASK) == 3 ? control::RAW : (ctl & control::MODE_MASK);
    const bool older = (ctl & control::OLDER_OUTPUT) != 0;
    const std::size_t cipher = (ctl >> control::CIPHER_SHIFT) & 3;
    const bool withHeader = layout == Layout::WithHeader;
    // A compression claim exists only in a header, so it is ignored for files without one.
    const bool claims = withHeader && (ctl & control::CLAIMS_COMPRESSION) != 0;
    const bool wrongKeyFirst = (ctl & control::WRONG_KEY_FIRST) != 0;

    Bytes plain;
    Bytes file;
    if (mode == control::RAW) {
        file.assign(data + 1, data + size);
    } else {
        plain = plaintextOf(mode, data + 1, size - 1);
        // The engine is asked not to compress, so any zlib content comes from the plaintext
        // itself.
        file = encryptWithEngine(plain, cipher, withHeader, false, claims);
    }

    const fs::path dir = workDir();
    const fs::path in = dir / "enc";
    const fs::path out = dir / "out";
    writeFile(in, file);
    if (older) {
        writeFile(out, kOlderOutput);
    }

    // The expectation depends only on the file's bytes, never on what the engine does while
    // decrypting.
    const Expectation expected = expectationFor(file);
    if (mode != control::RAW) {
        // What the engine wrote is a genuine file in the layout asked for.
        FUZZ_CHECK(expected.authentic, "a file the engine made does not verify");
        FUZZ_CHECK(expected.headerPath == withHeader, "the engine wrote the wrong layout");
        // A header claiming compression over a plaintext that is not one whole stream must fail
        // with RESULT_DECRYPT_FAILED.
        const bool refused = claims && !inflateWhole(plain);
        FUZZ_CHECK(expected.status == (refused ? RESULT_DECRYPT_FAILED : RESULT_OK), "model disagrees with itself");
    }

    // The older output stands for a file the user said Yes to replacing.
    const ExistingOutput existing = older ? ExistingOutput::Replace : ExistingOutput::Keep;
    FileEncryptor fe;
    KeyManager keys;
    std::atomic<bool> found{false};
    std::uint64_t status = RESULT_AUTH_FAILED;
    bool headerPath = false;
    std::vector<std::string> lines;
    // After any failure the folder must hold only the input, plus the older output when there is
    // one, and that output must be unchanged.
    auto onlyInputAndOlder = [&](const char* when) {
        const auto names = listNames(dir);
        const std::vector<std::string> expectedNames =
            older ? std::vector<std::string>{"enc", "out"} : std::vector<std::string>{"enc"};
        FUZZ_CHECK(names == expectedNames, std::string(when) + ": the folder holds " + joined(names));
        if (older) {
            FUZZ_CHECK(readFile(out) == kOlderOutput, std::string(when) + ": the older output was changed");
        }
    };
    {
        StderrCapture err;
        keys.params.key = fixedKey();
        // Which path the engine took is compared with the model's marker test below.
        const bool hasHeader = fe.read_encryption_data(in, keys.params, &keys.header);
        if (hasHeader) {
            headerPath = true;
            // Indices out of range name nothing: a failed file, decrypted
            // with nothing.
            if (const auto settings = settingsFromHeader(keys.header)) {
                status = fe.decrypt(keys, in, out, settings->cipherName, settings->flags, cipherNames(), found,
                                    existing);
            }
        } else {
            // No cipher name and only OPT_DECRYPT: the engine searches the ciphers itself.
            OptionFlags flags;
            flags.set(OPT_DECRYPT);
            // The search derives one key after another until one verifies:
            // a wrong one may come before the right one.
            if (wrongKeyFirst) {
                keys.params.key = otherKey();
                // A wrong key must never verify: RESULT_EMPTY_KEY when the prefix cannot be read,
                // RESULT_AUTH_FAILED otherwise.
                const std::uint64_t wrong = fe.decrypt(keys, in, out, "", flags, cipherNames(), found, existing);
                // Without a readable prefix there is no nonce to decrypt with.
                FUZZ_CHECK(wrong == (expected.status == RESULT_EMPTY_KEY ? RESULT_EMPTY_KEY : RESULT_AUTH_FAILED),
                           "a wrong key gave status " + std::to_string(wrong));
                FUZZ_CHECK(!found.load(), "a wrong key verified");
                onlyInputAndOlder("after a wrong key");
                // The real key again; found is still false, so its value below reflects the real
                // attempt alone.
                keys.params.key = fixedKey();
            }
            status = fe.decrypt(keys, in, out, "", flags, cipherNames(), found, existing);
            // found must be set exactly when decryption succeeded.
            FUZZ_CHECK(found.load() == (status == RESULT_OK),
                       "found is " + std::to_string(found.load()) + " with status " + std::to_string(status));
        }
        lines = err.lines();
    }

    FUZZ_CHECK(headerPath == expected.headerPath, "header detection disagrees with the marker bytes");
    FUZZ_CHECK(status == expected.status, statusDetail(status, expected));
    if (status == RESULT_OK) {
        const auto names = listNames(dir);
        // Success leaves exactly the input and the output in the folder.
        FUZZ_CHECK(names == (std::vector<std::string>{"enc", "out"}), "after success the folder holds " + joined(names));
        const Bytes got = readFile(out);
        FUZZ_CHECK(got == expected.output, "the output (" + std::to_string(got.size()) +
                                               " bytes) is not the plaintext (" +
                                               std::to_string(expected.output.size()) + " bytes)");
        // Files the engine made are also checked against what was encrypted, apart from the model.
        if (mode != control::RAW) {
            // Only a header that claims compression over a plaintext that is
            // no compressed one gives anything but the plaintext back.
            const Bytes wanted = claims ? inflateWhole(plain).value_or(plain) : plain;
            FUZZ_CHECK(got == wanted, "the output is not what was encrypted");
        }
    } else {
        onlyInputAndOlder("after a failure");
    }

    if (expected.headerPath) {
        // One line for a failure other than the tag, none otherwise.
        const std::size_t wanted = status == RESULT_DECRYPT_FAILED ? 1 : 0;
        // On the header path only RESULT_DECRYPT_FAILED writes a line, and then exactly one.
        FUZZ_CHECK(lines.size() == wanted, std::to_string(lines.size()) + " diagnostic lines");
    } else if (mode != control::RAW) {
        // The search's failed attempts on a file the engine made are a
        // wrong cipher or a plaintext that is no stream: nothing to report.
        FUZZ_CHECK(lines.empty(), std::to_string(lines.size()) + " diagnostic lines");
    }
    for (const auto& line : lines) {
        FUZZ_CHECK(line.rfind(kLinePrefix, 0) == 0, "unexpected diagnostic line: " + line);
    }
}

} // namespace fuzzdecrypt
