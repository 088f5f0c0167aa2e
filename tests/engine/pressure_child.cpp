// One file operation in a process of its own, with its address space limited.
// The memory-pressure tests run it once for each limit: a fresh process has
// no memory cached by earlier work (freed blocks, the stacks of finished
// threads) that would let it get by without asking for more.
//
//   engine_pressure_child encrypt|encrypt-compressed|decrypt HEADER INPUT OUTPUT LIMIT
//   engine_pressure_child deflate WORKERS INPUT OUTPUT LIMIT
//
// HEADER is 1 or 0 (encrypting: write the settings header). LIMIT in bytes:
// "+N" allows N more than the process holds when it starts, "N" allows N in
// all. The exit code is the operation's status. Keys are fixedKeys().
//
// "deflate" compresses INPUT with ParallelDeflate and that many workers, and
// writes the stream to OUTPUT; the input is read and the output opened
// before the limit applies. Its exit code is a DeflateOutcome.
#include "engine/FileEncryptor.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

using namespace testsupport;

namespace {

void applyLimit(const std::string& limit) {
    const bool beyondStart = limit[0] == '+';
    limitAddressSpace(std::stoull(beyondStart ? limit.substr(1) : limit), beyondStart);
}

int deflateUnderLimit(unsigned workers, const std::filesystem::path& input, const std::filesystem::path& output,
                      const std::string& limit) {
    const Bytes plain = readFile(input);
    Bytes stream;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    applyLimit(limit);
    try {
        stream = deflateInParallel(plain, workers, std::max<std::size_t>(plain.size(), 1));
    } catch (const std::bad_alloc&) {
        return int(DeflateOutcome::OutOfMemory);
    } catch (const std::system_error&) {
        return int(DeflateOutcome::NoThread);
    } catch (...) {
        return int(DeflateOutcome::OtherError);
    }
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return out.flush() ? int(DeflateOutcome::Complete) : int(DeflateOutcome::OtherError);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        return 2;
    }
    const std::string operation = argv[1];
    const std::filesystem::path input = argv[3];
    const std::filesystem::path output = argv[4];
    if (operation == "deflate") {
        return deflateUnderLimit(static_cast<unsigned>(std::stoul(argv[2])), input, output, argv[5]);
    }
    const bool header = std::string(argv[2]) == "1";
    applyLimit(argv[5]);

    if (operation == "decrypt") {
        return static_cast<int>(decryptLikeARun(input, output));
    }
    const bool compress = operation == "encrypt-compressed";
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 0, 0, 0, compress ? 1 : 0, 0);
    return static_cast<int>(fe.encrypt(keys, input, output, kCipherNames[0], encryptFlags(header, compress)));
}
