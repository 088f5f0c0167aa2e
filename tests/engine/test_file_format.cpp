// The plain parts of the file format: the settings header, what a read one
// says, and the prefix reader.
#include "engine/FileEncryptor.h"
#include "engine/FileFormat.h"
#include "tests/support/FileGate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using namespace testsupport;

TEST(FileFormat, BuildHeaderGivesSettingsMarkerAndZeros) {
    FileEncryptor fe;
    const auto header = fe.build_header(1, 2, 1, 0, 1, 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    const std::uint8_t expectedStart[] = {1, 2, 1, 0, 1, 0, 7, 7, 7};
    EXPECT_EQ(0, std::memcmp(bytes, expectedStart, sizeof expectedStart));
    for (std::size_t i = 9; i < KeyManager::HEADER_SIZE; ++i) {
        EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
    }
}

TEST(FileFormat, NonceMarkerCheck) {
    const struct {
        SecureBytes nonce;
        bool looksLikeMarker;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 7, 7, 7, 0, 0, 0}, true},
        {{9, 9, 9, 9, 9, 9, 7, 7, 7, 9, 9, 9}, true},
        {{0, 0, 0, 0, 0, 0, 7, 7, 6, 0, 0, 0}, false},
        {{0, 0, 0, 0, 0, 0, 6, 7, 7, 0, 0, 0}, false},
        {{7, 7, 7, 7, 7, 7, 0, 7, 7, 7, 7, 7}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nonceLooksLikeHeaderMarker(c.nonce), c.looksLikeMarker) << hex(c.nonce);
    }
}

// Every number of a header at the ends of its list and just past them, and
// the bytes behind the compression and key-file flags. The names pin the
// lists' order: files with a header store indices into them.
TEST(FileFormat, SettingsFromHeader) {
    const struct {
        std::uint8_t version, cipher, kdf, strength, compressed, keyfile;
        const char* cipherName; // null: the header names nothing
        const char* kdfName;
        bool compressFlag, keyfileFlag;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, "AES-256/GCM", "Argon2id", false, false},
        {1, 1, 1, 1, 0, 0, "Serpent/GCM", "Scrypt", false, false},
        {1, 2, 0, 2, 0, 0, "Twofish/GCM", "Argon2id", false, false},
        {1, 3, 1, 2, 0, 0, "Camellia-256/GCM", "Scrypt", false, false},
        {0, 0, 0, 0, 0, 0, "AES-256/GCM", "Argon2id", false, false},
        {255, 3, 1, 2, 0, 0, "Camellia-256/GCM", "Scrypt", false, false},
        {1, 0, 0, 0, 1, 0, "AES-256/GCM", "Argon2id", true, false},
        {1, 0, 0, 0, 255, 0, "AES-256/GCM", "Argon2id", true, false},
        {1, 0, 0, 0, 0, 1, "AES-256/GCM", "Argon2id", false, true},
        {1, 0, 0, 0, 0, 128, "AES-256/GCM", "Argon2id", false, true},
        {1, 2, 1, 1, 1, 1, "Twofish/GCM", "Scrypt", true, true},
        {1, 4, 0, 0, 0, 0, nullptr, nullptr, false, false},
        {1, 255, 0, 0, 0, 0, nullptr, nullptr, false, false},
        {1, 0, 2, 0, 0, 0, nullptr, nullptr, false, false},
        {1, 0, 255, 0, 0, 0, nullptr, nullptr, false, false},
        {1, 0, 0, 3, 0, 0, nullptr, nullptr, false, false},
        {1, 0, 0, 255, 0, 0, nullptr, nullptr, false, false},
        {1, 0, 255, 255, 0, 0, nullptr, nullptr, false, false},
        {1, 4, 2, 3, 1, 1, nullptr, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.version) << " " << int(c.cipher) << " " << int(c.kdf) << " "
                                          << int(c.strength) << " " << int(c.compressed) << " " << int(c.keyfile));
        const auto header = buildHeader(c.version, c.cipher, c.kdf, c.strength, c.compressed, c.keyfile);
        const std::optional<HeaderSettings> settings = settingsFromHeader(header);
        if (c.cipherName == nullptr) {
            EXPECT_FALSE(settings.has_value());
            continue;
        }
        ASSERT_TRUE(settings.has_value());
        OptionFlags flags;
        flags.set(OPT_DECRYPT).set(OPT_HEADER).set(OPT_COMPRESS, c.compressFlag).set(OPT_KEYFILE, c.keyfileFlag);
        EXPECT_EQ(settings->flags, flags);
        EXPECT_EQ(settings->cipherName, c.cipherName);
        EXPECT_EQ(settings->kdfName, c.kdfName);
        EXPECT_EQ(settings->strength, c.strength);
    }
}

// The reader on hand-made prefixes: what it returns, and what it leaves in
// the key parameters.
TEST(FileFormat, ReadEncryptionDataOnCraftedFiles) {
    TempDir dir;
    FileEncryptor fe;
    const Bytes header = [] {
        Bytes h(105, 0);
        h[0] = 1, h[1] = 3, h[2] = 1, h[3] = 2, h[4] = 1, h[5] = 1, h[6] = h[7] = h[8] = 7;
        return h;
    }();
    const Bytes nonce = pseudoRandomBytes(12, 5);
    const Bytes salt = pseudoRandomBytes(64, 6);
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    Bytes headerless = concat({nonce, salt, Bytes(16, 0xAB)});
    headerless[6] = 0; // keep it from reading as a header
    const Bytes withHeader = concat({header, nonce, salt, Bytes(16, 0xAB)});

    const struct {
        const char* name;
        Bytes content;
        PrefixRead read;
        std::size_t prefixAt;
        // Another path read instead of the file written with `content`.
        const char* path = nullptr;
        // With it, the file's reads are held, and the one of index i of
        // each reading fails when it says so: a read error that the next
        // read would not repeat, as a medium's may be.
        std::function<bool(int)> fails = nullptr;
    } cases[] = {
        {"with header", withHeader, PrefixRead::WithHeader, 105},
        {"without header", headerless, PrefixRead::WithoutHeader, 0},
        {"header cut in its salt", Bytes(withHeader.begin(), withHeader.begin() + 180), PrefixRead::Incomplete, 0},
        {"header exactly 181 bytes", Bytes(withHeader.begin(), withHeader.begin() + 181), PrefixRead::WithHeader,
         105},
        {"no header, 75 bytes", Bytes(headerless.begin(), headerless.begin() + 75), PrefixRead::Incomplete, 0},
        {"no header, 76 bytes", Bytes(headerless.begin(), headerless.begin() + 76), PrefixRead::WithoutHeader, 0},
        {"marker only, 9 bytes", Bytes(withHeader.begin(), withHeader.begin() + 9), PrefixRead::Incomplete, 0},
        {"empty", Bytes{}, PrefixRead::Incomplete, 0},
        // A read error is no short file: this process's memory image opens
        // as a regular file and fails every read from its offset 0.
        {"memory image, which opens but cannot be read", Bytes{}, PrefixRead::Unreadable, 0, "/proc/self/mem"},
        // Were the first read's error taken for a file without the marker,
        // the header would be read back as a nonce and a salt.
        {"with header, its first read fails", withHeader, PrefixRead::Unreadable, 0, nullptr,
         [](int i) { return i == 0; }},
        {"with header, its read after the marker's fails", withHeader, PrefixRead::Unreadable, 0, nullptr,
         [](int i) { return i == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.path != nullptr ? std::filesystem::path(c.path) : dir / "file";
        if (c.path == nullptr) {
            writeFile(path, c.content);
        }
        std::unique_ptr<FileGate> gate;
        if (c.fails) {
            gate = std::make_unique<FileGate>(path, FileGate::Hold::Reads);
            if (!gate->held()) {
                std::cout << "no permission events here to fail a read: row skipped" << std::endl;
                continue;
            }
        }
        // Each reading on its own: at once, or with its reads held and
        // failed as the row says.
        const auto asTheRowSays = [&](auto read) {
            return gate ? gate->answerWhile([&](int i) { return !c.fails(i); }, read) : read();
        };
        // Stale values from an earlier file must not survive a failed read.
        KeyManager keys = fixedKeys(9);
        keys.params.iv = SecureBytes(12, 0xEE);
        EXPECT_EQ(asTheRowSays([&] { return readFilePrefix(path, keys.params, &keys.header); }), c.read);
        KeyManager again = fixedKeys(9);
        EXPECT_EQ(asTheRowSays([&] { return fe.read_encryption_data(path, again.params, &again.header); }),
                  c.read == PrefixRead::WithHeader);
        if (c.read == PrefixRead::WithHeader || c.read == PrefixRead::WithoutHeader) {
            EXPECT_EQ(hex(keys.params.iv), hex(Bytes(c.content.begin() + c.prefixAt, c.content.begin() + c.prefixAt + 12)));
            EXPECT_EQ(hex(keys.params.salt),
                      hex(Bytes(c.content.begin() + c.prefixAt + 12, c.content.begin() + c.prefixAt + 76)));
        } else {
            EXPECT_TRUE(keys.params.iv.empty());
            EXPECT_TRUE(keys.params.salt.empty());
        }
        if (c.read == PrefixRead::WithHeader) {
            EXPECT_EQ(0, std::memcmp(&keys.header, header.data(), 105));
        }
    }
}

TEST(FileFormat, ReaderWithoutHeaderRecordRefusesAHeaderFile) {
    TempDir dir;
    Bytes content(181 + 16, 0);
    content[6] = content[7] = content[8] = 7;
    writeFile(dir / "f", content);
    KeyManager keys = fixedKeys();
    StderrCapture err;
    EXPECT_FALSE(FileEncryptor().read_encryption_data(dir / "f", keys.params, nullptr));
    EXPECT_EQ(err.lines(), std::vector<std::string>{"Error: header is nullptr."});
}

// A file that cannot be opened is told from one that is too short to hold
// a prefix.
TEST(FileFormat, ReaderOnMissingFile) {
    TempDir dir;
    KeyManager keys = fixedKeys();
    EXPECT_FALSE(FileEncryptor().read_encryption_data(dir / "missing", keys.params, &keys.header));
    EXPECT_TRUE(keys.params.salt.empty());
    keys = fixedKeys();
    EXPECT_EQ(readFilePrefix(dir / "missing", keys.params, &keys.header), PrefixRead::Unopened);
    EXPECT_TRUE(keys.params.salt.empty());
}
