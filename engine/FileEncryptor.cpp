#include "engine/FileEncryptor.h"

#include "engine/InputFile.h"
#include "engine/OutputWriteError.h"
#include "engine/ParallelDeflate.h"
#include "engine/Randomness.h"
#include "engine/StreamPipeline.h"
#include "engine/StreamProbe.h"
#include "platform/OutputFile.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

// Update pieces never straddle two of the pipeline's blocks.
static_assert(StreamPipeline::BLOCK_SIZE % FileEncryptor::CHUNK_SIZE == 0, "a block holds whole pieces");

namespace {

// Runs one set-up step and turns whatever it throws into a runtime error
// whose text names the step ("cipher creation", "compressor creation").
template <typename Make>
auto guardSetup(const char* step, Make&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw; // running out of memory is no fault of the step
    } catch (const Botan::Exception& e) {
        throw std::runtime_error(std::string("Botan error during ") + step + ": " + e.what());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Standard error during ") + step + ": " + e.what());
    } catch (...) {
        throw std::runtime_error(std::string("Unknown error occurred during ") + step);
    }
}

// Only a file without the header and without compression could be taken for
// a compressed one when it is read back, so only such a plaintext is read to
// judge it. Every input is a regular file, which can be read again once
// judged: the open refuses anything else.
bool couldPassForCompressed(const OptionFlags& flags) {
    return !flags.test(OPT_HEADER) && !flags.test(OPT_COMPRESS);
}

// The input buffer of flags_for_file, which reads a file only as far as it
// could be a zlib stream.
constexpr std::size_t PROBE_BUFFER_SIZE = 64 * 1024;

// The diagnostic line of a failed encryption, and the partial output gone.
void reportAndDiscard(const std::exception& e, PendingOutputFile& out) {
    std::cerr << "Encryption error: " << e.what() << std::endl;
    if (const std::error_code ec = out.discard()) {
        std::cerr << "Failed to remove corrupt output file: " << ec.message() << std::endl;
    }
}

} // namespace

// --- set-up -----------------------------------------------------------------------

std::unique_ptr<Botan::AEAD_Mode> FileEncryptor::create_cipher(const std::string& cipherName,
                                                               const std::string& mode, const SecureBytes& key,
                                                               SecureBytes& nonce,
                                                               const KeyManager::OptionalBriganHeader* header) const {
    Botan::Cipher_Dir direction;
    if (mode == "Encrypt") {
        direction = Botan::Cipher_Dir::Encryption;
    } else if (mode == "Decrypt") {
        direction = Botan::Cipher_Dir::Decryption;
    } else {
        throw std::invalid_argument("Invalid mode: " + mode);
    }

    return guardSetup("cipher creation", [&] {
        auto cipher = Botan::AEAD_Mode::create_or_throw(cipherName, direction);
        if (direction == Botan::Cipher_Dir::Encryption) {
            Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
            nonce = rng.random_vec(cipher->default_nonce_length());
        }
        if (!cipher->valid_nonce_length(nonce.size())) {
            throw std::invalid_argument("Invalid IV size");
        }
        cipher->set_key(key);
        if (header != nullptr) {
            cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(header), KeyManager::HEADER_SIZE);
        }
        cipher->start(nonce);
        return cipher;
    });
}

std::unique_ptr<Botan::Compression_Algorithm> FileEncryptor::create_compressor(const std::string& algorithm,
                                                                               bool compress) const {
    if (algorithm.empty()) {
        throw std::invalid_argument("Compression algorithm name cannot be empty.");
    }
    return guardSetup("compressor creation", [&] {
        auto compressor = Botan::Compression_Algorithm::create_or_throw(algorithm);
        compressor->start(compress ? 9 : 0);
        return compressor;
    });
}

std::unique_ptr<ZlibInflate> FileEncryptor::create_decompressor(const std::string& algorithm) const {
    if (algorithm.empty()) {
        throw std::invalid_argument("Compression algorithm name cannot be empty.");
    }
    return guardSetup("compressor creation", [&] {
        // Our own inflater for zlib: Botan's crashes on one input that a file
        // without the settings header can present (see ZlibInflate.h), and
        // only ours can bound its output.
        if (algorithm != "zlib") {
            throw Botan::Lookup_Error("Decompression", algorithm);
        }
        auto decompressor = std::make_unique<ZlibInflate>();
        decompressor->start();
        return decompressor;
    });
}

// --- encryption ---------------------------------------------------------------------

std::uint64_t FileEncryptor::encrypt(KeyManager& keys, const fs::path& input, const fs::path& output,
                                     const std::string& cipherName, const OptionFlags& flags,
                                     ExistingOutput existing, FileVersion* encrypted) {
    if (input.empty() || output.empty() || cipherName.empty()) {
        throw std::invalid_argument("Error: Input file, output file, or cipher is not specified.");
    }
    if (!fs::exists(input)) {
        throw MissingInputError();
    }
    return encrypt_file(input, output, keys.params, cipherName, flags, &keys.header, existing, encrypted);
}

OptionFlags FileEncryptor::flags_for_file(const fs::path& input, const OptionFlags& flags) const {
    OptionFlags fileFlags = flags;
    if (!couldPassForCompressed(flags)) {
        return fileFlags;
    }
    try {
        BufferedInputFile in(input, PROBE_BUFFER_SIZE);
        if (in.is_open() && couldPassForOneZlibStream(in.stream())) {
            fileFlags.set(OPT_COMPRESS);
        }
    } catch (const std::exception&) {
        // Out of memory: encrypt() asks again, and fails the file if it
        // cannot tell either.
    }
    return fileFlags;
}

namespace {

// What GCM may encrypt under one nonce, counted as bytes reach the cipher.
class GcmBudget {
public:
    void spend(std::uint64_t size) {
        spent_ += size;
        if (spent_ > FileEncryptor::MAX_GCM_PLAINTEXT) {
            throw std::runtime_error("The file is too large to encrypt under one nonce.");
        }
    }

private:
    std::uint64_t spent_ = 0;
};

// Encrypts `pieces`, a run of whole pieces, in place and in one call. GCM
// gives the same bytes however its input is split into calls, each a
// multiple of its update granularity (one byte in Botan 3.7), as a run of
// whole pieces is; one call for the run spares the cipher a call, and the
// budget a check, for each of its pieces.
void encryptPieces(std::span<std::uint8_t> pieces, Botan::AEAD_Mode& cipher, GcmBudget& budget) {
    if (pieces.empty()) {
        return;
    }
    budget.spend(pieces.size());
    cipher.process(pieces.data(), pieces.size());
}

// Encrypts a stream of compressed bytes, handed over in parts of any size,
// in whole pieces of `chunkSize` in order, and appends them to the output;
// the last, partial piece waits in `rest` for the cipher's finishing step.
class CompressedPieces {
public:
    CompressedPieces(std::size_t chunkSize, Botan::AEAD_Mode& cipher, GcmBudget& budget, StreamPipeline& pipeline,
                     SecureBytes& rest)
        : chunkSize_(chunkSize), cipher_(cipher), budget_(budget), pipeline_(pipeline), rest_(rest) {
        rest_.clear();
        rest_.reserve(chunkSize_);
    }

    // Encrypts in place what it can of `bytes`: first the piece that `rest`
    // began, then the whole pieces that follow, in one run.
    void take(std::span<std::uint8_t> bytes) {
        if (!rest_.empty()) {
            const std::size_t filling = std::min(chunkSize_ - rest_.size(), bytes.size());
            rest_.insert(rest_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(filling));
            bytes = bytes.subspan(filling);
            if (rest_.size() < chunkSize_) {
                return;
            }
            encryptAndAppend(rest_);
            rest_.clear();
        }
        const std::size_t whole = bytes.size() - bytes.size() % chunkSize_;
        encryptAndAppend(bytes.first(whole));
        rest_.insert(rest_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    }

private:
    void encryptAndAppend(std::span<std::uint8_t> pieces) {
        encryptPieces(pieces, cipher_, budget_);
        if (!pieces.empty() && !pipeline_.append_output(pieces.data(), pieces.size())) {
            throw OutputWriteError("File write error.");
        }
    }

    std::size_t chunkSize_;
    Botan::AEAD_Mode& cipher_;
    GcmBudget& budget_;
    StreamPipeline& pipeline_;
    SecureBytes& rest_;
};

// The plaintext as it is, in whole pieces; the last, partial piece of the
// input is left in `rest`.
void encryptPlainInput(StreamPipeline& pipeline, std::size_t chunkSize, Botan::AEAD_Mode& cipher, GcmBudget& budget,
                       SecureBytes& rest) {
    rest.clear();
    while (true) {
        StreamPipeline::Block block = pipeline.take_input();
        if (block.empty()) {
            return;
        }
        const std::size_t whole = block.size - block.size % chunkSize;
        rest.assign(block.data() + whole, block.data() + block.size);
        encryptPieces({block.data(), whole}, cipher, budget);
        block.size = whole;
        if (!pipeline.give_output(std::move(block))) {
            throw OutputWriteError("File write error.");
        }
    }
}

// The plaintext's zlib stream, compressed on every core and encrypted in
// whole pieces as it comes; the last, partial piece of the stream is left in
// `rest`.
void encryptCompressedInput(StreamPipeline& pipeline, std::size_t chunkSize, Botan::AEAD_Mode& cipher,
                            GcmBudget& budget, SecureBytes& rest) {
    CompressedPieces pieces(chunkSize, cipher, budget, pipeline, rest);
    ParallelDeflate deflater([&pieces](std::span<std::uint8_t> bytes) { pieces.take(bytes); });
    while (true) {
        StreamPipeline::Block block = pipeline.take_input();
        if (block.empty()) {
            break;
        }
        deflater.write(block.data(), block.size);
        pipeline.recycle(std::move(block));
    }
    if (!pipeline.input_failed()) {
        deflater.finish();
    }
}

} // namespace

std::uint64_t FileEncryptor::encrypt_stream(std::istream& in, SecureBytes& chunk, std::uint64_t chunkSize,
                                            const OptionFlags& flags, Botan::AEAD_Mode& cipher,
                                            std::ostream& out) const {
    const std::size_t pieceSize = static_cast<std::size_t>(chunkSize);
    GcmBudget budget;

    // Reading and writing run beside the cipher; what it encrypts reaches it
    // in runs of whole pieces of `chunkSize` bytes, and the last, partial
    // piece (possibly empty) goes through the finishing step.
    StreamPipeline pipeline(in, &out);
    if (flags.test(OPT_COMPRESS)) {
        encryptCompressedInput(pipeline, pieceSize, cipher, budget, chunk);
    } else {
        encryptPlainInput(pipeline, pieceSize, cipher, budget, chunk);
    }
    if (pipeline.input_failed()) {
        throw std::runtime_error("File read error.");
    }
    budget.spend(chunk.size());
    cipher.finish(chunk);
    if (!pipeline.append_output(chunk.data(), chunk.size()) || !pipeline.finish_output()) {
        throw OutputWriteError("Final file write error.");
    }
    return RESULT_OK;
}

std::uint64_t FileEncryptor::encrypt_file(const fs::path& input, const fs::path& output,
                                          const KeyManager::KeyParameters& params, const std::string& cipherName,
                                          const OptionFlags& flags, const KeyManager::OptionalBriganHeader* header,
                                          ExistingOutput existing, FileVersion* encrypted) {
    if (pathsNameSameFile(input, output)) {
        throw std::invalid_argument("Input and output file names must be different.");
    }

    try {
        BufferedInputFile in(input, StreamPipeline::BLOCK_SIZE);
        PendingOutputFile out(output, StreamPipeline::BLOCK_SIZE, existing);
        // An output that cannot be made is told apart from an input that
        // cannot be read: the run names the file that is at fault.
        if (!out.is_open()) {
            return RESULT_WRITE_FAILED;
        }
        if (!in.is_open()) {
            return RESULT_OPEN_FAILED;
        }
        return encrypt_opened(in, out, params, cipherName, flags, header, encrypted);
    } catch (const std::exception& e) {
        // Out of memory before anything was written.
        std::cerr << "Encryption error: " << e.what() << std::endl;
        return RESULT_ENCRYPT_FAILED;
    }
}

std::unique_ptr<Botan::AEAD_Mode> FileEncryptor::create_file_cipher(const std::string& cipherName,
                                                                    const SecureBytes& key, SecureBytes& nonce,
                                                                    const OptionFlags& flags,
                                                                    const KeyManager::OptionalBriganHeader* header) const {
    const KeyManager::OptionalBriganHeader* associated = flags.test(OPT_HEADER) ? header : nullptr;
    auto cipher = create_cipher(cipherName, "Encrypt", key, nonce, associated);
    // Without a header, a nonce that carries the header's marker would make
    // the file read back as if it had one, and it could never be decrypted;
    // draw again.
    const bool writesHeader = flags.test(OPT_HEADER) && header != nullptr;
    while (!writesHeader && nonceLooksLikeHeaderMarker(nonce)) {
        cipher = create_cipher(cipherName, "Encrypt", key, nonce, associated);
    }
    return cipher;
}

std::uint64_t FileEncryptor::encrypt_opened(BufferedInputFile& input, PendingOutputFile& out,
                                            const KeyManager::KeyParameters& params, const std::string& cipherName,
                                            const OptionFlags& requested,
                                            const KeyManager::OptionalBriganHeader* header,
                                            FileVersion* encrypted) {
    try {
        std::istream& in = input.stream();
        // The plaintext is judged as this very file reads, and then read
        // again from its start.
        OptionFlags flags = requested;
        if (couldPassForCompressed(requested)) {
            if (couldPassForOneZlibStream(in)) {
                flags.set(OPT_COMPRESS);
            }
            in.clear();
            if (!in.seekg(0)) {
                throw std::runtime_error("File read error.");
            }
        }

        // Fail early for an uncompressed input that GCM cannot take under one
        // nonce; the chunk loop counts what reaches the cipher in any case.
        const std::optional<FileVersion> opened = input.openedAs();
        if (opened && !flags.test(OPT_COMPRESS) && opened->size > MAX_GCM_PLAINTEXT) {
            throw std::runtime_error("The file is too large to encrypt under one nonce.");
        }

        SecureBytes chunk(CHUNK_SIZE);
        const SecureBytes key(params.key);
        SecureBytes nonce;
        auto cipher = create_file_cipher(cipherName, key, nonce, flags, header);
        // Made for every file, and its failure fails the file; the chunk loop
        // compresses on every core instead of feeding it.
        auto compressor = create_compressor("zlib", flags.test(OPT_COMPRESS));
        if (!cipher || !compressor) {
            throw std::runtime_error("Cryptor or compressor failed to initialize.");
        }

        write_encryption_data(out.stream(), flags, header, nonce, params);

        auto task = std::async(std::launch::async, [&] {
            return encrypt_stream(in, chunk, CHUNK_SIZE, flags, *cipher, out.stream());
        });
        const std::uint64_t status = task.get();
        if (status != RESULT_OK) {
            return status;
        }
        // The output is a faithful copy of one version of the input only
        // when the file read to its end is the one opened, as it stood then.
        // One that grew, shrank or was written to meanwhile gave a mix of its
        // versions, or a piece of one.
        if (!opened || input.version() != opened) {
            reportAndDiscard(std::runtime_error("The input file changed while it was read."), out);
            return RESULT_INPUT_CHANGED;
        }
        // Success only once every byte is on disk under the output's name:
        // the run may delete the input on this status.
        const std::uint64_t placed = commitOutput(out);
        if (placed == RESULT_WRITE_FAILED) {
            throw OutputWriteError("Failed to complete the output file.");
        }
        if (placed == RESULT_OK && encrypted != nullptr) {
            *encrypted = *opened;
        }
        return placed;
    } catch (const Botan::Exception& e) {
        std::cerr << "Encryption error: " << e.what() << std::endl;
        return RESULT_ENCRYPT_FAILED;
    } catch (const OutputWriteError& e) {
        reportAndDiscard(e, out);
        return RESULT_WRITE_FAILED;
    } catch (const std::exception& e) {
        reportAndDiscard(e, out);
        return RESULT_ENCRYPT_FAILED;
    } catch (...) {
        std::cerr << "Unknown error occurred during encryption" << std::endl;
        return RESULT_ENCRYPT_FAILED;
    }
}
