#include "engine/FileEncryptor.h"

#include "engine/InputFile.h"
#include "engine/OutputWriteError.h"
#include "engine/StreamPipeline.h"
#include "engine/ZlibInflate.h"
#include "platform/OutputFile.h"

#include <botan/exceptn.h>

#include <algorithm>
#include <exception>
#include <future>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Reading the input failed, as the system reported: no key or way of
// decrypting would fare better, so the file's work ends with it.
class InputReadError : public std::runtime_error {
public:
    InputReadError() : std::runtime_error("File read error.") {}
};

// Where the data region ends. The last 16 bytes are the tag, so a 4096-byte
// piece goes through the cipher's update step only while at least that many
// bytes follow it; the rest, tag included, goes through its finishing step.
struct DataRegion {
    std::uint64_t length = 0;       // 0 when the file ends before the data offset
    std::uint64_t updatePieces = 0; // full pieces before the final one
    std::uint64_t finalPiece = 0;   // 16 to 4111 bytes, or all of a shorter region
};

DataRegion measureRegion(std::istream& in, std::uint64_t offset) {
    DataRegion region;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end > 0 && static_cast<std::uint64_t>(end) > offset) {
        region.length = static_cast<std::uint64_t>(end) - offset;
    }
    if (region.length >= FileEncryptor::TAG_SIZE) {
        region.updatePieces = (region.length - FileEncryptor::TAG_SIZE) / FileEncryptor::CHUNK_SIZE;
    }
    region.finalPiece = region.length - region.updatePieces * FileEncryptor::CHUNK_SIZE;
    return region;
}

bool seekTo(std::istream& in, std::uint64_t offset) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in);
}

enum class RegionResult { Written, WriteFailed };

// Inflates `size` bytes of compressed plaintext straight into the pipeline's
// output blocks, handing each on as it fills: memory stays bounded whatever
// the compression ratio. False when a write failed.
bool inflateInto(ZlibInflate& inflater, const std::uint8_t* data, std::size_t size, StreamPipeline& pipeline) {
    inflater.feed(data, size);
    while (true) {
        const std::span<std::uint8_t> room = pipeline.output_room();
        const std::size_t produced = inflater.inflate_into(room.data(), room.size());
        if (!pipeline.output_filled(produced)) {
            return false;
        }
        if (produced < room.size()) {
            return true; // all of it taken, nothing pending
        }
    }
}

// Where decrypted plaintext goes: straight to the output, or through the
// inflater.
//
// When the inflater rejects the bytes before the tag has been checked, it is
// not fed any more, but the cipher still runs to the end: a wrong key must
// read as a failed tag (Invalid_Authentication_Tag), and only data that
// verifies and still is not a valid stream raises the inflater's error.
// `stopAtBadStream` gives the inflater's error at once instead, which the
// search over ciphers uses: there, data that fails to inflate only means
// "try the next way".
class PlaintextSink {
public:
    PlaintextSink(StreamPipeline& pipeline, ZlibInflate* inflater, bool stopAtBadStream)
        : pipeline_(pipeline), inflater_(inflater), stopAtBadStream_(stopAtBadStream) {}

    // Takes a block whose first `size` bytes are plaintext. Each call
    // returns false once a write failed.
    bool takeBlock(StreamPipeline::Block block, std::size_t size) {
        if (inflater_ == nullptr) {
            block.size = size;
            return pipeline_.give_output(std::move(block));
        }
        const bool written = inflate(block.data(), size, false);
        pipeline_.recycle(std::move(block));
        return written;
    }

    // Takes the plaintext of the final piece, once the tag verified; only
    // now does a bad stream held back so far become the error.
    bool takeLast(const std::uint8_t* data, std::size_t size) {
        const bool written = inflater_ == nullptr ? pipeline_.append_output(data, size) : inflate(data, size, true);
        if (streamError_) {
            std::rethrow_exception(streamError_);
        }
        return written;
    }

private:
    bool inflate(const std::uint8_t* data, std::size_t size, bool last) {
        if (streamError_) {
            return true; // a bad stream writes nothing more
        }
        try {
            const bool written = inflateInto(*inflater_, data, size, pipeline_);
            if (last) {
                inflater_->require_end();
            }
            return written;
        } catch (const Botan::Exception&) {
            if (stopAtBadStream_) {
                throw;
            }
            streamError_ = std::current_exception();
            return true;
        }
    }

    StreamPipeline& pipeline_;
    ZlibInflate* inflater_;
    bool stopAtBadStream_;
    std::exception_ptr streamError_; // the inflater's, held until the tag has been checked
};

// Cuts the region, block by block as it is read, into the cipher's 4096-byte
// update pieces and its final piece, which it gathers.
class RegionPieces {
public:
    explicit RegionPieces(const DataRegion& region)
        : updateBytes_(region.updatePieces * FileEncryptor::CHUNK_SIZE), finalSize_(region.finalPiece) {
        finalPiece_.reserve(static_cast<std::size_t>(finalSize_));
    }

    // How many bytes at the start of this block are whole update pieces;
    // the rest of it is (the start of) the final piece and is kept.
    std::size_t split(const std::uint8_t* data, std::size_t size) {
        constexpr std::size_t chunkSize = FileEncryptor::CHUNK_SIZE;
        const std::uint64_t left = updateBytes_ > consumed_ ? updateBytes_ - consumed_ : 0;
        std::size_t update = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
        update -= update % chunkSize;
        consumed_ += size;
        finalPiece_.insert(finalPiece_.end(), data + update, data + size);
        return update;
    }

    // Whether the whole final piece arrived: the file did not shrink while
    // it was read.
    bool complete() const { return finalPiece_.size() == finalSize_; }
    SecureBytes& finalPiece() { return finalPiece_; }

private:
    std::uint64_t updateBytes_;
    std::uint64_t finalSize_;
    std::uint64_t consumed_ = 0;
    SecureBytes finalPiece_;
};

// A run of whole update pieces, in one call: GCM gives the same bytes
// however its input is split into calls, as encryption relies on too.
void decryptPiecesInPlace(Botan::AEAD_Mode& cipher, std::uint8_t* data, std::size_t size) {
    if (size > 0) {
        cipher.process(data, size);
    }
}

// Decrypts the data region from the input's current position into `out`, or
// only checks its tag when `out` is null; with `inflater`, the plaintext
// passes through it (see PlaintextSink). Nothing is trusted before the tag
// verified: the caller writes into a file that only a verified result puts
// at the output's place.
//
// Reading and writing run beside the cipher; the cipher sees the region as
// runs of whole 4096-byte update pieces and one final piece that ends with
// the tag.
//
// A write that fails does not end the work: the rest of the region is still
// decrypted, unwritten, so that the tag decides. A wrong key then still
// reads as a failed tag, and WriteFailed means that the key was right.
RegionResult decryptRegion(std::istream& in, const DataRegion& region, Botan::AEAD_Mode& cipher,
                           ZlibInflate* inflater, bool stopAtBadStream, std::ostream* out) {
    StreamPipeline pipeline(in, out, region.length);
    PlaintextSink sink(pipeline, inflater, stopAtBadStream);
    RegionPieces pieces(region);
    bool writing = true;
    for (StreamPipeline::Block block = pipeline.take_input(); !block.empty(); block = pipeline.take_input()) {
        const std::size_t update = pieces.split(block.data(), block.size);
        decryptPiecesInPlace(cipher, block.data(), update);
        if (writing) {
            writing = sink.takeBlock(std::move(block), update);
        } else {
            pipeline.recycle(std::move(block));
        }
    }
    if (pipeline.input_failed()) {
        throw InputReadError();
    }
    // The file shrank while it was read: it changed, as a damaged file has.
    if (!pieces.complete()) {
        throw std::runtime_error("The input file shrank while it was read.");
    }
    SecureBytes& finalPiece = pieces.finalPiece();
    cipher.finish(finalPiece); // verifies the tag
    if (!writing || !sink.takeLast(finalPiece.data(), finalPiece.size()) || !pipeline.finish_output()) {
        return RegionResult::WriteFailed;
    }
    return RegionResult::Written;
}

void reportDecryptionError(const std::exception& e) {
    std::cerr << "Exception during decryption: " << e.what() << std::endl;
}

// Whether a system error says that a thread, or memory for one, could not
// be had.
bool lacksResources(const std::error_code& code) {
    return code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory;
}

// Called within a handler of std::exception: the status that the exception
// being handled gives the file, after its diagnostic line. A read error, or
// a lack of memory or threads, ends the file's work with a status of its
// own, since no key or way would fare better and neither is the key's
// fault; anything else gives `other`.
std::optional<std::uint64_t> statusOfFailure(std::optional<std::uint64_t> other) {
    try {
        throw;
    } catch (const InputReadError& e) {
        reportDecryptionError(e);
        return RESULT_READ_FAILED;
    } catch (const std::bad_alloc& e) {
        reportDecryptionError(e);
        return RESULT_OUT_OF_RESOURCES;
    } catch (const std::system_error& e) {
        reportDecryptionError(e);
        return lacksResources(e.code()) ? std::optional<std::uint64_t>(RESULT_OUT_OF_RESOURCES) : other;
    } catch (const std::exception& e) {
        reportDecryptionError(e);
        return other;
    }
}

// The decryption of a file with the header: one cipher, named by it.
std::uint64_t decryptWithHeader(const FileEncryptor& encryptor, std::istream& in, const DataRegion& region,
                                const std::string& cipherName, bool decompress, const SecureBytes& key,
                                SecureBytes& nonce, const KeyManager::OptionalBriganHeader* header,
                                PendingOutputFile& out) {
    try {
        auto cipher = encryptor.create_cipher(cipherName, "Decrypt", key, nonce, header);
        auto inflater = encryptor.create_decompressor("zlib");
        const RegionResult result =
            decryptRegion(in, region, *cipher, decompress ? inflater.get() : nullptr, false, &out.stream());
        return result == RegionResult::WriteFailed ? RESULT_WRITE_FAILED : commitOutput(out);
    } catch (const Botan::Invalid_Authentication_Tag&) {
        return RESULT_AUTH_FAILED;
    } catch (const std::exception&) {
        return *statusOfFailure(RESULT_DECRYPT_FAILED);
    }
}

// What the search over ciphers for a file without the header works on; all
// of it belongs to the decrypt_file call that starts the search.
struct Search {
    const FileEncryptor& encryptor;
    const std::vector<std::string>& cipherNames;
    std::atomic<bool>& found;
    std::istream& in;
    std::uint64_t offset;
    const DataRegion& region;
    PendingOutputFile& out;
    const SecureBytes& key;
    SecureBytes& nonce;
};

// One way of decrypting the file: one cipher, with or without decompression.
// Sets `found` when it verifies. Returns the status that ends the search
// early, or nothing to go on with the next way; throws what the cipher or
// the inflater finds wrong.
std::optional<std::uint64_t> decryptOneWay(Search& s, const std::string& name, bool withDecompression) {
    if (!seekTo(s.in, s.offset)) {
        return RESULT_SEEK_FAILED;
    }
    // Every attempt starts from an empty file; only the one that verifies
    // takes the output's name.
    if (!s.out.reopen()) {
        return RESULT_WRITE_FAILED;
    }
    auto cipher = s.encryptor.create_cipher(name, "Decrypt", s.key, s.nonce, nullptr);
    auto inflater = s.encryptor.create_decompressor("zlib");
    if (!withDecompression) {
        // Without decompression nothing stops a wrong key or cipher before
        // the tag, so the tag is checked first, writing nothing: otherwise
        // each such attempt would write the whole file out.
        decryptRegion(s.in, s.region, *cipher, nullptr, true, nullptr);
        if (!seekTo(s.in, s.offset)) {
            return RESULT_SEEK_FAILED;
        }
        cipher = s.encryptor.create_cipher(name, "Decrypt", s.key, s.nonce, nullptr);
    }
    const RegionResult result = decryptRegion(s.in, s.region, *cipher, withDecompression ? inflater.get() : nullptr,
                                              true, &s.out.stream());
    const std::uint64_t status = result == RegionResult::WriteFailed ? RESULT_WRITE_FAILED : commitOutput(s.out);
    if (status != RESULT_OK) {
        return status;
    }
    s.found.store(true);
    return std::nullopt;
}

// decryptOneWay, with what it throws turned into the search's course: a
// wrong key or way goes on with the next; a read error, or a lack of memory
// or threads, ends the search, since no other way would fare better, and
// the file fails as what it is rather than as a wrong key.
std::optional<std::uint64_t> tryOneWay(Search& s, const std::string& name, bool withDecompression) {
    try {
        return decryptOneWay(s, name, withDecompression);
    } catch (const Botan::Invalid_Authentication_Tag&) {
    } catch (const Botan::Compression_Error&) {
    } catch (const std::exception&) {
        return statusOfFailure(std::nullopt);
    } catch (...) {
        std::cerr << "Unknown exception caught" << std::endl;
    }
    return std::nullopt;
}

// The search for a file without the header: every cipher of the list, first
// with and then without decompression, until one verifies.
std::uint64_t trial_decrypt(Search& s) {
    for (const std::string& name : s.cipherNames) {
        if (s.found.load()) {
            break;
        }
        for (const bool withDecompression : {true, false}) {
            if (s.found.load()) {
                break;
            }
            if (const auto status = tryOneWay(s, name, withDecompression)) {
                return *status;
            }
        }
    }
    return s.found.load() ? RESULT_OK : RESULT_AUTH_FAILED;
}

} // namespace

std::uint64_t FileEncryptor::decrypt(KeyManager& keys, const fs::path& input, const fs::path& output,
                                     const std::string& cipherName, const OptionFlags& flags,
                                     const std::vector<std::string>& cipherNames, std::atomic<bool>& found,
                                     ExistingOutput existing) {
    if (input.empty() || output.empty()) {
        throw std::invalid_argument("Error: Input file, output file, or cipher is not specified.");
    }
    if (!fs::exists(input)) {
        throw MissingInputError();
    }
    return decrypt_file(input, output, keys.params, cipherName, flags, cipherNames, found, &keys.header, existing);
}

std::uint64_t FileEncryptor::decrypt_file(const fs::path& input, const fs::path& output,
                                          const KeyManager::KeyParameters& params, const std::string& cipherName,
                                          const OptionFlags& flags, const std::vector<std::string>& cipherNames,
                                          std::atomic<bool>& found, const KeyManager::OptionalBriganHeader* header,
                                          ExistingOutput existing) {
    // Writing the plaintext over the encrypted file itself would destroy it.
    if (pathsNameSameFile(input, output)) {
        throw std::invalid_argument("Input and output file names must be different.");
    }

    try {
        BufferedInputFile inputFile(input, StreamPipeline::BLOCK_SIZE);
        std::istream& in = inputFile.stream();
        PendingOutputFile out(output, StreamPipeline::BLOCK_SIZE, existing);
        if (!inputFile.is_open()) {
            return RESULT_OPEN_FAILED;
        }
        // An output that cannot be made is no fault of the key: the run
        // names the output, not the input.
        if (!out.is_open()) {
            return RESULT_WRITE_FAILED;
        }
        if (params.key.empty() || params.iv.empty()) {
            return RESULT_EMPTY_KEY;
        }
        if (input.empty() || output.empty()) {
            return RESULT_EMPTY_PATH;
        }

        const SecureBytes key(params.key);
        SecureBytes nonce(params.iv);
        const std::uint64_t offset =
            flags.test(OPT_HEADER) ? DATA_OFFSET_WITH_HEADER : DATA_OFFSET_WITHOUT_HEADER;
        const DataRegion region = measureRegion(in, offset);
        if (!seekTo(in, offset)) {
            return RESULT_SEEK_FAILED;
        }

        if (flags.test(OPT_HEADER)) {
            return decryptWithHeader(*this, in, region, cipherName, flags.test(OPT_COMPRESS), key, nonce, header,
                                     out);
        }
        // Without the header nothing in the file names its cipher or whether
        // it was compressed: try each cipher with and then without
        // decompression.
        Search search{*this, cipherNames, found, in, offset, region, out, key, nonce};
        return std::async(std::launch::async, [&search] { return trial_decrypt(search); }).get();
    } catch (const std::exception&) {
        // Out of memory or threads before any decryption began, foremost.
        return *statusOfFailure(RESULT_DECRYPT_FAILED);
    }
}
