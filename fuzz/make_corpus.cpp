// Writes the fuzzers' seed corpus: files made by the engine's own encryptor
// under the fuzzers' fixed key (both layouts, with and without compression,
// every cipher), plaintexts for compressed encryption, and a few hand-made
// edge cases.
//
//   fuzz_make_corpus CORPUS_FOLDER LANGUAGE_FILE
//
// Each target's folder under CORPUS_FOLDER is emptied and written anew. The
// nonces are fresh on every run, so the encrypted seeds differ each time
// while covering the same cases. `make fuzz-corpus` runs it on fuzz/corpus.
#include "engine/Randomness.h"
#include "fuzz/DecryptHarness.h"
#include "fuzz/FuzzSupport.h"

#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace fuzzsupport;
using fuzzdecrypt::plaintextInput;
using fuzzdecrypt::rawInput;
using fuzzdecrypt::streamAndTailInput;

namespace {

constexpr std::size_t AES = 0, SERPENT = 1, TWOFISH = 2, CAMELLIA = 3;

class Folder {
public:
    Folder(const fs::path& root, const std::string& target) : path_(root / target) {
        fs::create_directories(path_);
        for (const auto& entry : fs::directory_iterator(path_)) {
            fs::remove_all(entry.path());
        }
    }
    void add(const std::string& name, const Bytes& content) {
        writeFile(path_ / name, content);
        std::cout << (path_ / name).string() << " (" << content.size() << " bytes)\n";
    }

private:
    fs::path path_;
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cut(const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + static_cast<long>(size)); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Text with random stretches: compresses to a few KB, enough for a stream
// that spans more than one 4096-byte piece.
Bytes mixed(std::size_t size, std::uint32_t seed) {
    Bytes out;
    std::uint32_t s = seed;
    while (out.size() < size) {
        out = concat(out, textLikeBytes(300, s++));
        out = concat(out, pseudoRandomBytes(200, s++));
    }
    out.resize(size);
    return out;
}

Bytes encrypted(const Bytes& plain, std::size_t cipher, bool header, bool compress) {
    return fuzzdecrypt::encryptWithEngine(plain, cipher, header, compress, compress);
}

// The four ciphers, each with and without compression, over plaintexts whose
// sizes put the tag alone in the final piece, leave no update piece, or
// give a compressed stream across pieces.
void encryptedSeeds(Folder& folder, bool header) {
    struct Case {
        const char* name;
        std::size_t cipher;
        bool compress;
        Bytes plain;
    };
    const Case cases[] = {
        {"raw-aes-plain-4080", AES, false, pseudoRandomBytes(4080, 1)},
        {"raw-aes-zlib-mixed-9000", AES, true, mixed(9000, 2)},
        {"raw-serpent-plain-4096", SERPENT, false, pseudoRandomBytes(4096, 3)},
        {"raw-serpent-zlib-empty", SERPENT, true, Bytes{}},
        {"raw-twofish-plain-empty", TWOFISH, false, Bytes{}},
        {"raw-twofish-zlib-text-5000", TWOFISH, true, textLikeBytes(5000, 4)},
        {"raw-camellia-plain-100", CAMELLIA, false, pseudoRandomBytes(100, 5)},
        {"raw-camellia-zlib-random-5000", CAMELLIA, true, pseudoRandomBytes(5000, 6)},
    };
    for (const auto& c : cases) {
        // Some with an older file at the output path, some searched with a
        // wrong key first.
        folder.add(c.name, rawInput(encrypted(c.plain, c.cipher, header, c.compress), c.cipher % 2 == 1,
                                    !header && c.compress));
    }
}

void decryptHeaderSeeds(const fs::path& root) {
    Folder f(root, "decrypt_header");
    encryptedSeeds(f, true);

    const Bytes small = encrypted(pseudoRandomBytes(100, 7), AES, true, false);
    Bytes badCipher = small;
    badCipher[1] = 4;
    f.add("raw-edge-cipher-index-4", rawInput(badCipher));
    Bytes badStrength = small;
    badStrength[3] = 3;
    f.add("raw-edge-strength-3", rawInput(badStrength));
    f.add("raw-edge-prefix-only", rawInput(cut(small, 181)));
    f.add("raw-edge-region-15", rawInput(cut(small, 196)));
    f.add("raw-edge-marker-only", rawInput(Bytes{1, 0, 0, 0, 0, 0, 7, 7, 7}));

    const Bytes words = textLikeBytes(3000, 8);
    f.add("plain-stream", plaintextInput(fuzzdecrypt::zlibStream(words), SERPENT, true));
    f.add("plain-not-a-stream", plaintextInput(pseudoRandomBytes(500, 9), TWOFISH, true));
    f.add("plain-two-streams",
          plaintextInput(concat(fuzzdecrypt::zlibStream(words), fuzzdecrypt::zlibStream(text("more"))), CAMELLIA,
                         true, true));

    f.add("stream-tail-stored-4000", streamAndTailInput(pseudoRandomBytes(4000, 10), 0, pseudoRandomBytes(20, 11),
                                                        AES, true));
    f.add("stream-tail-text", streamAndTailInput(textLikeBytes(9000, 12), 9, Bytes{}, CAMELLIA, true));
}

void decryptNoHeaderSeeds(const fs::path& root) {
    Folder f(root, "decrypt_noheader");
    encryptedSeeds(f, false);

    const Bytes small = encrypted(pseudoRandomBytes(100, 13), SERPENT, false, false);
    f.add("raw-edge-cut-75", rawInput(cut(small, 75)));
    f.add("raw-edge-region-15", rawInput(cut(small, 91)));
    f.add("raw-edge-one-byte-longer", rawInput(concat(small, Bytes{0})));

    // A plaintext that is itself one zlib stream comes back as it was, and
    // one of a single byte that begins a zlib header.
    f.add("plain-stream", plaintextInput(fuzzdecrypt::zlibStream(textLikeBytes(3000, 14)), TWOFISH, false));
    f.add("plain-one-byte", plaintextInput(Bytes{0x78}, AES, false, true));

    f.add("stream-tail-stored-4000", streamAndTailInput(pseudoRandomBytes(4000, 15), 0, pseudoRandomBytes(30, 16),
                                                        SERPENT, false));
    f.add("stream-tail-text", streamAndTailInput(textLikeBytes(8000, 17), 6, text("tail"), CAMELLIA, false));
}

void readEncryptionDataSeeds(const fs::path& root) {
    Folder f(root, "read_encryption_data");
    const Bytes withHeader = encrypted(pseudoRandomBytes(100, 18), AES, true, false);
    const Bytes withoutHeader = encrypted(pseudoRandomBytes(100, 19), AES, false, false);
    f.add("with-header", withHeader);
    f.add("without-header", withoutHeader);
    f.add("with-header-cut-180", cut(withHeader, 180));
    f.add("without-header-cut-75", cut(withoutHeader, 75));
    f.add("marker-cut-at-8", Bytes{0, 0, 0, 0, 0, 0, 7, 7});
    f.add("marker-only", Bytes{1, 0, 0, 0, 0, 0, 7, 7, 7});
}

void localizationSeeds(const fs::path& root, const fs::path& languageFile) {
    Folder f(root, "localization");
    auto raw = [](const std::string& s) { return concat(Bytes{0}, text(s)); };
    f.add("raw-shipped-en", concat(Bytes{0}, readFile(languageFile)));
    f.add("raw-minimal", raw("<locale><entry id=\"PAGE_ABOUT\">About</entry></locale>"));
    f.add("raw-root-capital", raw("<Locale><entry id=\"A\">a</entry></Locale>"));
    f.add("raw-shapes", raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<locale>\n"
                            "  <!-- c --><entry id=\"A\">first</entry><entry id=\"A\">second</entry>\n"
                            "  <entry>no id</entry><entry id=\"E\"/><entry id=\"S\">  \n  </entry>\n"
                            "  <entry id=\"M\">one<!-- c -->two<b>three</b></entry>\n"
                            "  <entry id=\"C\"><![CDATA[<x> & y]]></entry>\n"
                            "  <group><entry id=\"N\">nested</entry></group><?pi x?>\n"
                            "  <entry id=\"U\">&#x1F600; &#233;t&#233; &lt;&amp;&gt;</entry>\n</locale>\n"));
    f.add("raw-unclosed", raw("<locale><entry id=\"A\">a</entry>"));
    f.add("raw-entities", raw("<?xml version=\"1.0\"?>\n<!DOCTYPE locale [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                              "<locale><entry id=\"A\">&c;</entry><entry id=\"B\">&undefined;</entry></locale>\n"));
    f.add("raw-latin1", concat(Bytes{0}, concat(text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                     "<locale><entry id=\"A\">"),
                                                concat(Bytes{0xE9, 0xE8}, text("</entry></locale>")))));
    // Records: key, text, key, text ...; a key's first character picks the
    // element's shape.
    auto records = [](const std::vector<std::string>& parts) {
        Bytes out{1};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                out.push_back(0);
            }
            out = concat(out, text(parts[i]));
        }
        return out;
    };
    f.add("records-plain", records({"0PAGE_ABOUT", "About", "0TEXT_COPY", "Copy", "1", "no id"}));
    f.add("records-shapes", records({"2C", "  cdata  ", "3X", "skipped", "4N", "nested", "5A", "attrs",
                                     "0W", " \t\n lead", "0A", "later <&>\"'"}));
}

void randomnessSeeds(const fs::path& root) {
    Folder f(root, "randomness");
    Bytes counting;
    for (int i = 0; i < 2048; ++i) {
        counting.push_back(static_cast<std::uint8_t>(i));
    }
    f.add("counting-2048", counting);
    Bytes sevenEqual = counting;
    std::fill(sevenEqual.begin() + 100, sevenEqual.begin() + 107, 0x55);
    f.add("seven-equal-in-2048", sevenEqual);
    // A 64-byte salt that passes, and one whose mean sits on its bound.
    for (std::uint32_t seed = 1;; ++seed) {
        const Bytes salt = pseudoRandomBytes(64, seed);
        if (testRandomness(SecureBytes(salt.begin(), salt.end()))) {
            f.add("salt-64-passing", salt);
            break;
        }
    }
    Bytes onBound(64);
    for (std::size_t i = 0; i < 64; ++i) {
        onBound[i] = static_cast<std::uint8_t>(i < 32 ? 2 * i : 250 - 2 * (i - 32));
    }
    f.add("salt-64-shape", onBound);
    f.add("one-byte", Bytes{0x80});
}

// Control byte (workers less one, cipher, header), write size less one
// (two bytes, little-endian), plaintext; see fuzz_compressed_encrypt.cpp.
void compressedEncryptSeeds(const fs::path& root) {
    Folder f(root, "compressed_encrypt");
    auto input = [](std::uint8_t control, std::uint16_t writeSize, const Bytes& plain) {
        return concat(Bytes{control, static_cast<std::uint8_t>(writeSize - 1), static_cast<std::uint8_t>((writeSize - 1) >> 8)},
                      plain);
    };
    constexpr std::uint8_t HEADER = 0x20;
    f.add("empty", input(0x00, 1, {}));
    f.add("one-byte-8-workers", input(0x07, 1, text("x")));
    f.add("text-3000-2-workers-serpent", input(0x01 | SERPENT << 3, 700, textLikeBytes(3000)));
    f.add("mixed-9000-3-workers-header", input(0x02 | HEADER, 4096, mixed(9000, 3)));
    f.add("repeated-5000-4-workers-camellia", input(0x03 | CAMELLIA << 3 | HEADER, 1024, Bytes(5000, 'a')));
    f.add("mixed-39000-8-workers-twofish", input(0x07 | TWOFISH << 3, 33000, mixed(39000, 5)));
    f.add("random-6000-5-workers", input(0x04 | HEADER, 1000, pseudoRandomBytes(6000, 2)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER LANGUAGE_FILE\n";
        return 2;
    }
    const fs::path root = argv[1];
    compressedEncryptSeeds(root);
    decryptHeaderSeeds(root);
    decryptNoHeaderSeeds(root);
    readEncryptionDataSeeds(root);
    localizationSeeds(root, argv[2]);
    randomnessSeeds(root);
    return 0;
}
