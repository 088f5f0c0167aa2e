/*
 * Makes encrypted test files with the engine and takes them apart again with Botan and zlib alone.
 * EncryptedFileMaker::make writes the plaintext to a scratch file and gets a KeyManager from
 * keysFor, which caches one per derivation, strength, password and key-file path. It then sets the
 * header and compression flags, builds a header and lets FileEncryptor encrypt into the target
 * path. EncryptedFile splits a file by fixed offsets, and open() decrypts the region and may
 * inflate it; strength0Key derives the matching key independently.
 */
#include "tests/support/EncryptedFiles.h"

#include "engine/FileEncryptor.h"

#include <botan/aead.h>
#include <botan/pwdhash.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

EncryptedFile::EncryptedFile(const fs::path& path) {
    const Bytes file = readFile(path);
    // A header is recognised by bytes 6, 7 and 8 each being 7; a file shorter than 9 bytes counts
    // as headerless.
    hasHeader = file.size() >= 9 && file[6] == 7 && file[7] == 7 && file[8] == 7;
    std::size_t at = 0;
    // Both ends of each part are clamped to the file's size, so a short file gives short or empty
    // parts instead of reading past its end; `at` itself is not clamped, so every later take past
    // the end is empty.
    const auto take = [&](std::size_t n) {
        Bytes part(file.begin() + static_cast<std::ptrdiff_t>(std::min(at, file.size())),
                   file.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, file.size())));
        at += n;
        return part;
    };
    if (hasHeader) {
        header = take(105);
    }
    // After the optional 105-byte header come 12 nonce bytes, 64 salt bytes and the rest as the
    // region: a headerless 100-byte file gives nonce 0–11, salt 12–75 and a 24-byte region.
    nonce = take(12);
    salt = take(64);
    // Asking for file.size() bytes always covers the remainder, since the end is clamped.
    region = take(file.size());
}

Bytes EncryptedFile::open(const Bytes& key, const std::string& cipher, bool compressed) const {
    auto mode = Botan::AEAD_Mode::create_or_throw(cipher, Botan::Cipher_Dir::Decryption);
    mode->set_key(key);
    if (hasHeader) {
        // The header is bound as associated data, so any change to it makes the tag check in
        // finish fail.
        mode->set_associated_data(header);
    }
    mode->start(nonce);
    Botan::secure_vector<std::uint8_t> buffer(region.begin(), region.end());
    // finish decrypts in place and verifies the tag, throwing on a mismatch; afterwards the buffer
    // holds only plaintext, without the tag.
    mode->finish(buffer);
    Bytes plain(buffer.begin(), buffer.end());
    if (!compressed) {
        return plain;
    }
    // Inflation runs in 64 KiB chunks until inflate returns anything but Z_OK; only Z_STREAM_END
    // counts as success, so truncated or corrupt data throws.
    z_stream stream{};
    inflateInit(&stream);
    Bytes out;
    unsigned char chunk[1 << 16];
    stream.next_in = plain.data();
    stream.avail_in = static_cast<uInt>(plain.size());
    int rc = Z_OK;
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Appends only what this round produced: the chunk size less the space inflate left
        // unused.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("not one zlib stream");
    }
    return out;
}

Bytes strength0Key(const std::string& kdf, const std::string& password, const Bytes& salt) {
    auto family = Botan::PasswordHashFamily::create_or_throw(kdf);
    // Argon2id takes the first parameter set, and any other family name the second.
    auto hash = kdf == "Argon2id" ? family->from_params(131070, 12, 4) : family->from_params(131072, 8, 1);
    Bytes key(32);
    hash->derive_key(key.data(), key.size(), password.data(), password.size(), salt.data(), salt.size());
    return key;
}

KeyManager& EncryptedFileMaker::keysFor(const Recipe& recipe) {
    // A recipe without its own password uses the maker's.
    const std::string& password = recipe.password ? *recipe.password : password_;
    const fs::path keyFile = recipe.keyFile.value_or(fs::path());
    // The key file is identified by its path, not its contents; no key file maps to the empty
    // path.
    const auto id = std::make_tuple(recipe.kdf, recipe.strength, password, keyFile);
    auto found = keys_.find(id);
    // Derivation runs only on the first use of a combination; later files reuse the same
    // KeyManager with its key and salt.
    if (found == keys_.end()) {
        KeyManager keys;
        keys.flags.set(OPT_KEYFILE, recipe.keyFile.has_value());
        keys.flags.set(OPT_ENCRYPT);
        keys.kdf.strength = recipe.strength;
        if (keys.derive_key(password, keys.kdf, keys.params, keys.flags, recipe.kdf, keyFile) != RESULT_OK) {
            throw std::runtime_error("no key derived for a test file");
        }
        // std::map keeps element addresses stable, so the returned reference stays valid as
        // entries are added.
        found = keys_.emplace(id, std::move(keys)).first;
    }
    return found->second;
}

fs::path EncryptedFileMaker::make(const fs::path& path, const Bytes& plain, const Recipe& recipe) {
    const fs::path plainPath = scratch_ / "plain";
    writeFile(plainPath, plain);
    KeyManager& keys = keysFor(recipe);
    // These flags are set on every make because one cached KeyManager serves recipes that differ
    // only in header or compression.
    keys.flags.set(OPT_HEADER, recipe.header);
    keys.flags.set(OPT_COMPRESS, recipe.compress);
    FileEncryptor encryptor;
    // Argon2id is recorded as index 0, and every other derivation as 1.
    const auto kdfIndex = static_cast<std::uint8_t>(recipe.kdf == "Argon2id" ? 0 : 1);
    keys.header = encryptor.build_header(1, static_cast<std::uint8_t>(recipe.cipher), kdfIndex,
                                         static_cast<std::uint8_t>(recipe.strength), recipe.compress,
                                         recipe.keyFile ? 1 : 0);
    // A fixture the test makes again replaces the one it made before.
    const std::uint64_t status =
        encryptor.encrypt(keys, plainPath, path, kCipherNames[recipe.cipher], keys.flags, ExistingOutput::Replace);
    // The scratch plaintext is removed before the status is checked, so a failed status leaves no
    // copy behind either.
    fs::remove(plainPath);
    if (status != RESULT_OK) {
        throw std::runtime_error("the engine could not make " + path.string());
    }
    return path;
}

} // namespace testsupport
