// Compressed encryption: the plaintext is cut into blocks that workers
// deflate in parallel, and the stream that comes out is cut again into the
// cipher's 4096-byte pieces. Fuzz builds make the blocks small, so that a few
// KB cross many of them and a block's dictionary reaches back over several.
//
// Input: one control byte, two bytes of write size, then the plaintext.
//   bits 0-2  workers, less one, for the compressor on its own
//   bits 3-4  the cipher, for the file
//   bit 5     the file has the settings header
// The write size (little-endian, plus one) is how the plaintext is handed to
// the compressor on its own.
//
// Properties: the stream is one zlib stream at level 9 (78 DA) that zlib
// inflates back to the plaintext; it is the same whatever the workers and
// the writes; and the file the engine writes opens, in one piece, to exactly
// that stream.
#include "engine/FileEncryptor.h"
#include "engine/ParallelDeflate.h"
#include "fuzz/DecryptHarness.h"

using namespace fuzzsupport;
using testsupport::deflateInParallel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const unsigned workers = 1 + (data[0] & 0x07);
    const std::size_t cipher = (data[0] >> 3) & 0x03;
    const bool header = (data[0] & 0x20) != 0;
    const std::size_t writeSize = 1 + (data[1] | static_cast<std::size_t>(data[2]) << 8);
    const Bytes plain(data + 3, data + size);
    const std::string sizes = std::to_string(plain.size()) + " bytes, " + std::to_string(workers) +
                              " workers, writes of " + std::to_string(writeSize);

    const Bytes reference = deflateInParallel(plain, 1, std::max<std::size_t>(plain.size(), 1));
    FUZZ_CHECK(reference.size() >= 6 && reference[0] == 0x78 && reference[1] == 0xDA, sizes);
    const auto inflated = fuzzdecrypt::inflateWhole(reference);
    FUZZ_CHECK(inflated && *inflated == plain, sizes);
    FUZZ_CHECK(deflateInParallel(plain, workers, writeSize) == reference, sizes);

    const Bytes file = fuzzdecrypt::encryptWithEngine(plain, cipher, header, true, true);
    const std::size_t offset = header ? FileEncryptor::DATA_OFFSET_WITH_HEADER : FileEncryptor::DATA_OFFSET_WITHOUT_HEADER;
    FUZZ_CHECK(file.size() >= offset + FileEncryptor::TAG_SIZE, sizes);
    const auto opened = fuzzdecrypt::gcmOpen(cipherNames()[cipher], file.data() + offset - FileEncryptor::DATA_OFFSET_WITHOUT_HEADER,
                                             header ? file.data() : nullptr, file.data() + offset, file.size() - offset);
    FUZZ_CHECK(opened && *opened == reference, sizes + ", " + cipherNames()[cipher]);
    return 0;
}
