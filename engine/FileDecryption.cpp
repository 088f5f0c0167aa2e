#include "engine/FileEncryptor.h"

#include "engine/OutputFile.h"
#include "engine/StreamPipeline.h"

#include <botan/exceptn.h>

#include <algorithm>
#include <exception>
#include <future>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Where the data region ends. The last 16 bytes are the tag, so a 4096-byte
// piece goes through the cipher's update step only while at least that many
// bytes follow it; the rest, tag included, goes through its finishing step.
struct DataRegion {
    std::uint64_t length = 0;       // 0 when the file ends before the data offset
    std::uint64_t updatePieces = 0; // full pieces before the final one
    std::uint64_t finalPiece = 0;   // 16 to 4111 bytes, or all of a shorter region
};

DataRegion measureRegion(std::istream& in, std::uint64_t offset, std::uint64_t chunkSize) {
    DataRegion region;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end > 0 && static_cast<std::uint64_t>(end) > offset) {
        region.length = static_cast<std::uint64_t>(end) - offset;
    }
    if (region.length >= FileEncryptor::TAG_SIZE) {
        region.updatePieces = (region.length - FileEncryptor::TAG_SIZE) / chunkSize;
    }
    region.finalPiece = region.length - region.updatePieces * chunkSize;
    return region;
}

bool seekTo(std::istream& in, std::uint64_t offset) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in);
}

enum class RegionResult { Written, WriteFailed };

// Decrypts the data region from the input's current position into `out`.
//
// With `decompressor`, the plaintext passes through it. When the decompressor
// rejects the bytes before the tag has been checked, it is not fed any more,
// but the cipher still runs to the end: a wrong key must read as a failed tag
// (Invalid_Authentication_Tag), and only data that verifies and still is not
// a valid stream raises the decompressor's error. Nothing is trusted before
// the tag verified: the caller writes into a temporary file that only a
// verified result replaces the output with.
//
// `stopAtBadStream` gives the decompressor's error at once instead, which the
// search over ciphers uses: there, data that fails to decompress only means
// "try the next way".
//
// Reading and writing run beside the cipher; the cipher still sees the
// region in 4096-byte update pieces and one final piece that ends with the
// tag.
RegionResult decryptRegion(std::istream& in, const DataRegion& region, std::uint64_t chunkSize,
                           Botan::AEAD_Mode& cipher, Botan::Decompression_Algorithm* decompressor,
                           bool stopAtBadStream, std::ostream& out) {
    std::exception_ptr streamError;
    auto decompress = [&](SecureBytes& bytes, bool last) {
        if (decompressor == nullptr || streamError) {
            return;
        }
        try {
            if (last) {
                decompressor->finish(bytes);
            } else {
                decompressor->update(bytes);
            }
        } catch (const std::exception&) {
            if (stopAtBadStream) {
                throw;
            }
            streamError = std::current_exception();
        }
    };

    StreamPipeline pipeline(in, out, region.length);
    const std::uint64_t updateBytes = region.updatePieces * chunkSize;
    std::uint64_t consumed = 0;
    SecureBytes finalPiece;
    finalPiece.reserve(static_cast<std::size_t>(region.finalPiece));
    SecureBytes inflated; // decompressed output gathered into large writes
    SecureBytes piece;

    while (true) {
        StreamPipeline::Block block = pipeline.take_input();
        if (block.empty()) {
            break;
        }
        // The part of this block that belongs to update pieces; the rest is
        // (the start of) the final piece.
        const std::uint64_t left = updateBytes > consumed ? updateBytes - consumed : 0;
        std::size_t update = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size));
        update -= update % chunkSize;
        consumed += block.size;
        finalPiece.insert(finalPiece.end(), block.data() + update, block.data() + block.size);

        for (std::size_t offset = 0; offset < update; offset += chunkSize) {
            cipher.process(block.data() + offset, chunkSize); // in place
            if (decompressor != nullptr && !streamError) {
                piece.assign(block.data() + offset, block.data() + offset + chunkSize);
                decompress(piece, false);
                if (!streamError) {
                    inflated.insert(inflated.end(), piece.begin(), piece.end());
                }
            }
        }
        bool written = true;
        if (decompressor == nullptr) {
            block.size = update;
            written = pipeline.give_output(std::move(block));
        } else {
            pipeline.recycle(std::move(block));
            // Once the stream is known to be bad nothing more is written.
            if (streamError) {
                inflated.clear();
            } else if (inflated.size() >= StreamPipeline::BLOCK_SIZE) {
                written = pipeline.give_output(std::move(inflated));
                inflated = SecureBytes();
            }
        }
        if (!written) {
            return RegionResult::WriteFailed;
        }
    }

    if (pipeline.input_failed() || finalPiece.size() != region.finalPiece) {
        throw std::runtime_error("File read error.");
    }
    cipher.finish(finalPiece); // verifies the tag
    decompress(finalPiece, true);
    if (streamError) {
        std::rethrow_exception(streamError);
    }
    inflated.insert(inflated.end(), finalPiece.begin(), finalPiece.end());
    if (!pipeline.give_output(std::move(inflated)) || !pipeline.finish_output()) {
        return RegionResult::WriteFailed;
    }
    return RegionResult::Written;
}

} // namespace

bool FileEncryptor::header_settings_in_range(const KeyManager::OptionalBriganHeader& header) {
    return header.cipher_index <= 3 && header.kdf_index <= 1 && header.kdf_strength <= 2;
}

std::uint64_t FileEncryptor::decrypt(KeyManager& keys, const fs::path& input, const fs::path& output,
                                     const std::string& cipherName, const OptionFlags& flags,
                                     const std::vector<std::string>& cipherNames, std::atomic<bool>& found) {
    if (input.empty() || output.empty()) {
        throw std::invalid_argument("Error: Input file, output file, or cipher is not specified.");
    }
    if (!fs::exists(input)) {
        throw std::runtime_error("Error: Input file not found.");
    }
    return decrypt_file(input, output, keys.params, cipherName, flags, cipherNames, found, &keys.header);
}

std::uint64_t FileEncryptor::decrypt_file(const fs::path& input, const fs::path& output,
                                          const KeyManager::KeyParameters& params, const std::string& cipherName,
                                          const OptionFlags& flags, const std::vector<std::string>& cipherNames,
                                          std::atomic<bool>& found,
                                          const KeyManager::OptionalBriganHeader* header) {
    // Writing the plaintext over the encrypted file itself would destroy it.
    if (pathsNameSameFile(input, output)) {
        throw std::invalid_argument("Input and output file names must be different.");
    }

    BufferedInputFile inputFile(input);
    std::ifstream& in = inputFile.stream();
    PendingOutputFile out(output);
    if (!in.is_open()) {
        return RESULT_OPEN_FAILED;
    }
    if (!out.is_open()) {
        return RESULT_OPEN_FAILED;
    }
    if (params.key.empty() || params.iv.empty()) {
        return RESULT_EMPTY_KEY;
    }
    if (input.empty() || output.empty()) {
        return RESULT_EMPTY_PATH;
    }

    const SecureBytes key(params.key);
    SecureBytes nonce(params.iv);
    const std::uint64_t offset = flags.test(OPT_HEADER) ? DATA_OFFSET_WITH_HEADER : DATA_OFFSET_WITHOUT_HEADER;
    const DataRegion region = measureRegion(in, offset, CHUNK_SIZE);
    if (!seekTo(in, offset)) {
        return RESULT_SEEK_FAILED;
    }

    if (flags.test(OPT_HEADER)) {
        try {
            auto cipher = create_cipher(cipherName, "Decrypt", key, nonce, header);
            auto decompressor = create_decompressor("zlib");
            const RegionResult result =
                decryptRegion(in, region, CHUNK_SIZE, *cipher,
                              flags.test(OPT_COMPRESS) ? decompressor.get() : nullptr, false, out.stream());
            if (result == RegionResult::WriteFailed || !out.commit()) {
                return RESULT_WRITE_FAILED;
            }
            return RESULT_OK;
        } catch (const Botan::Invalid_Authentication_Tag&) {
            return RESULT_AUTH_FAILED;
        } catch (const std::exception& e) {
            std::cerr << "Exception during decryption: " << e.what() << std::endl;
            return RESULT_DECRYPT_FAILED;
        }
    }

    // Without the header nothing in the file names its cipher or whether it
    // was compressed: try each cipher with and then without decompression.
    auto trial_decrypt = [&]() -> std::uint64_t {
        for (const std::string& name : cipherNames) {
            if (found.load()) {
                break;
            }
            for (const bool withDecompression : {true, false}) {
                if (found.load()) {
                    break;
                }
                try {
                    if (!seekTo(in, offset)) {
                        return RESULT_SEEK_FAILED;
                    }
                    // Every attempt starts from an empty temporary file;
                    // only the one that verifies takes the output's name.
                    if (!out.reopen()) {
                        return RESULT_OPEN_FAILED;
                    }
                    auto cipher = create_cipher(name, "Decrypt", key, nonce, nullptr);
                    auto decompressor = create_decompressor("zlib");
                    const RegionResult result =
                        decryptRegion(in, region, CHUNK_SIZE, *cipher,
                                      withDecompression ? decompressor.get() : nullptr, true, out.stream());
                    if (result == RegionResult::WriteFailed || !out.commit()) {
                        return RESULT_WRITE_FAILED;
                    }
                    found.store(true);
                    break;
                } catch (const Botan::Invalid_Authentication_Tag&) {
                } catch (const Botan::Compression_Error&) {
                } catch (const std::exception& e) {
                    std::cerr << "Exception during decryption: " << e.what() << std::endl;
                } catch (...) {
                    std::cerr << "Unknown exception caught" << std::endl;
                }
            }
        }
        return found.load() ? RESULT_OK : RESULT_AUTH_FAILED;
    };
    return std::async(std::launch::async, trial_decrypt).get();
}
