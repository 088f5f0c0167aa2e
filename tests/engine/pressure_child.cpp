// One file operation in a process of its own, with its address space limited.
// The memory-pressure tests run it once for each limit: a fresh process has
// no memory cached by earlier work (freed blocks, the stacks of finished
// threads) that would let it get by without asking for more.
//
//   engine_pressure_child encrypt|encrypt-compressed|decrypt HEADER INPUT OUTPUT LIMIT
//
// HEADER is 1 or 0 (encrypting: write the settings header). LIMIT in bytes:
// "+N" allows N more than the process holds when it starts, "N" allows N in
// all. The exit code is the operation's status. Keys are fixedKeys().
#include "engine/FileEncryptor.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;

namespace {

std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void limitAddressSpace(const std::string& limit) {
    std::size_t bytes = std::stoull(limit[0] == '+' ? limit.substr(1) : limit);
    if (limit[0] == '+') {
        bytes += addressSpaceInUse();
    }
    const rlimit rl{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &rl);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        return 2;
    }
    const std::string operation = argv[1];
    const bool header = std::string(argv[2]) == "1";
    const std::filesystem::path input = argv[3];
    const std::filesystem::path output = argv[4];
    limitAddressSpace(argv[5]);

    if (operation == "decrypt") {
        return static_cast<int>(decryptLikeARun(input, output));
    }
    const bool compress = operation == "encrypt-compressed";
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 0, 0, 0, compress ? 1 : 0, 0);
    return static_cast<int>(fe.encrypt(keys, input, output, kCipherNames[0], encryptFlags(header, compress)));
}
