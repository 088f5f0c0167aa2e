#pragma once

#include "engine/FileFormat.h"
#include "engine/KeyManager.h"
#include "engine/SecureBytes.h"
#include "engine/ZlibInflate.h"
#include "platform/ExistingOutput.h"
#include "platform/FileIdentity.h"

#include <botan/aead.h>
#include <botan/compression.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class BufferedInputFile;
class PendingOutputFile;

// Thrown by encrypt() and decrypt() when nothing is at the input's path (it
// went after it was chosen): a caller can tell it from other argument errors
// and name the input as a file that cannot be opened.
class MissingInputError : public std::runtime_error {
public:
    MissingInputError() : std::runtime_error("Error: Input file not found.") {}
};

// Encrypts and decrypts one file at a time in the program's file format
// (FileFormat.h). It holds no state; a run keeps one instance only to call
// it.
class FileEncryptor {
public:
    static constexpr std::size_t CHUNK_SIZE = 4096;
    static constexpr std::size_t NONCE_SIZE = FileLayout::NONCE_SIZE;
    static constexpr std::size_t TAG_SIZE = FileLayout::TAG_SIZE;
    static constexpr std::uint64_t DATA_OFFSET_WITH_HEADER = FileLayout::DATA_OFFSET_WITH_HEADER;
    static constexpr std::uint64_t DATA_OFFSET_WITHOUT_HEADER = FileLayout::DATA_OFFSET_WITHOUT_HEADER;
    // GCM's 32-bit block counter bounds one message under one nonce.
    static constexpr std::uint64_t MAX_GCM_PLAINTEXT = (std::uint64_t{1} << 36) - 32;

    // --- file format (FileFormat.h) ---------------------------------------------
    KeyManager::OptionalBriganHeader build_header(std::uint8_t version, std::uint8_t cipher_index,
                                                  std::uint8_t kdf_index, std::uint8_t kdf_strength,
                                                  std::uint8_t compressed, std::uint8_t keyfile_salt) const {
        return buildHeader(version, cipher_index, kdf_index, kdf_strength, compressed, keyfile_salt);
    }

    void write_encryption_data(std::ostream& out, const OptionFlags& flags,
                               const KeyManager::OptionalBriganHeader* header, const SecureBytes& nonce,
                               const KeyManager::KeyParameters& params) const {
        writePrefix(out, flags, header, nonce, params);
    }

    // True when the file has a header and its header, nonce and salt were
    // read; readFilePrefix tells the other outcomes apart.
    bool read_encryption_data(const std::filesystem::path& path, KeyManager::KeyParameters& params,
                              KeyManager::OptionalBriganHeader* header) const {
        return readFilePrefix(path, params, header) == PrefixRead::WithHeader;
    }

    // --- encryption --------------------------------------------------------------
    // RESULT_OK; RESULT_OPEN_FAILED when the input cannot be read or is no
    // regular file; RESULT_INPUT_CHANGED when the input, as its descriptor
    // tells, was not the same after its last read as when it was opened (or
    // could no longer be looked at);
    // RESULT_WRITE_FAILED when the output cannot be made, written or put in
    // place; RESULT_OUTPUT_EXISTS when a file stood at the output's place
    // that `existing` does not let it replace; RESULT_ENCRYPT_FAILED for any
    // other failure. Only RESULT_OK leaves an output.
    // Writes the file under flags_for_file(input, flags). On RESULT_OK,
    // `encrypted` (when given) receives the version of the file that was
    // encrypted, which need not be what the input's path names by then.
    std::uint64_t encrypt(KeyManager& keys, const std::filesystem::path& input,
                          const std::filesystem::path& output, const std::string& cipherName,
                          const OptionFlags& flags, ExistingOutput existing = ExistingOutput::Keep,
                          FileVersion* encrypted = nullptr);

    // The flags `input` is encrypted under: `flags`, and OPT_COMPRESS when
    // the file is written without the settings header and without
    // compression and its plaintext could pass for one zlib stream
    // (StreamProbe.h). Stored as it is, such a plaintext would come back
    // inflated; compressed, it comes back as it was. A caller that shows
    // each file's settings asks first and passes the result on, which
    // spares encrypt() asking again for a file that is compressed. An input
    // that cannot be read keeps `flags`, and so does one that is no regular
    // file (a FIFO or a device put where a chosen file was), which is never
    // opened: encrypt() then reports it.
    OptionFlags flags_for_file(const std::filesystem::path& input, const OptionFlags& flags) const;

    // --- decryption ----------------------------------------------------------------
    // With OPT_HEADER the file is decrypted once under `cipherName`; without
    // it every cipher of `cipherNames` is tried, with and then without
    // decompression, until one verifies and sets `found`.
    //
    // RESULT_OPEN_FAILED means the input could not be opened or is no
    // regular file, and RESULT_READ_FAILED that reading it failed: no key
    // would fare better with either. RESULT_OUT_OF_RESOURCES means that the
    // memory or the threads the work needed could not be had.
    // RESULT_WRITE_FAILED means the output could not be made,
    // written or put in place, and RESULT_OUTPUT_EXISTS that a file stood at
    // its place that `existing` does not let it replace. An output that
    // could be made fails either way only once the tag has verified: the key
    // was right, and no other key would fare better. A wrong key or a
    // changed file is RESULT_AUTH_FAILED (or, with the header and
    // compression, RESULT_DECRYPT_FAILED when the stream breaks first).
    std::uint64_t decrypt(KeyManager& keys, const std::filesystem::path& input,
                          const std::filesystem::path& output, const std::string& cipherName,
                          const OptionFlags& flags, const std::vector<std::string>& cipherNames,
                          std::atomic<bool>& found, ExistingOutput existing = ExistingOutput::Keep);

    // --- set-up shared by both directions -----------------------------------------
    std::unique_ptr<Botan::AEAD_Mode> create_cipher(const std::string& cipherName, const std::string& mode,
                                                    const SecureBytes& key, SecureBytes& nonce,
                                                    const KeyManager::OptionalBriganHeader* header) const;
    std::unique_ptr<Botan::Compression_Algorithm> create_compressor(const std::string& algorithm,
                                                                    bool compress) const;
    // The format knows one compression, "zlib"; another name is a lookup
    // error of the set-up.
    std::unique_ptr<ZlibInflate> create_decompressor(const std::string& algorithm) const;

private:
    // The chunk loop; with OPT_COMPRESS it compresses on every core.
    std::uint64_t encrypt_stream(std::istream& in, SecureBytes& chunk, std::uint64_t chunkSize,
                                 const OptionFlags& flags, Botan::AEAD_Mode& cipher, std::ostream& out) const;

    std::uint64_t decrypt_file(const std::filesystem::path& input, const std::filesystem::path& output,
                               const KeyManager::KeyParameters& params, const std::string& cipherName,
                               const OptionFlags& flags, const std::vector<std::string>& cipherNames,
                               std::atomic<bool>& found, const KeyManager::OptionalBriganHeader* header,
                               ExistingOutput existing);

    std::uint64_t encrypt_file(const std::filesystem::path& input, const std::filesystem::path& output,
                               const KeyManager::KeyParameters& params, const std::string& cipherName,
                               const OptionFlags& flags, const KeyManager::OptionalBriganHeader* header,
                               ExistingOutput existing, FileVersion* encrypted);
    // encrypt_file's work once both files are open, under the flags that
    // `requested` gives this file (flags_for_file).
    std::uint64_t encrypt_opened(BufferedInputFile& input, PendingOutputFile& out,
                                 const KeyManager::KeyParameters& params, const std::string& cipherName,
                                 const OptionFlags& requested, const KeyManager::OptionalBriganHeader* header,
                                 FileVersion* encrypted);
    // The file's cipher, keyed and started with a fresh nonce.
    std::unique_ptr<Botan::AEAD_Mode> create_file_cipher(const std::string& cipherName, const SecureBytes& key,
                                                         SecureBytes& nonce, const OptionFlags& flags,
                                                         const KeyManager::OptionalBriganHeader* header) const;
};
