// Starts as the program does, through the huge-page restart, and then tells
// what it has become: one "start" line for each time it started, its name,
// whether a large block it takes is given huge pages, and its environment,
// one "env" line for each variable in order.
#include "platform/ProcessStart.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

extern char** environ;

namespace {

// Whether the kernel was asked for huge pages for the memory at `address`:
// the "hg" flag of its mapping.
bool askedForHugePages(const void* address) {
    const auto at = reinterpret_cast<unsigned long>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return false;
}

} // namespace

int main(int, char** argv) {
    // Unbuffered, so that it is out before the restart replaces the process.
    static const char started[] = "start\n";
    if (::write(STDOUT_FILENO, started, sizeof started - 1) < 0) {
        return 1;
    }
    restartWithHugePagesIfUseful(argv);

    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    std::cout << "comm " << name << "\n";
    // Larger than any heap block: glibc maps it on its own.
    constexpr std::size_t kBlock = std::size_t{64} << 20;
    void* block = std::malloc(kBlock);
    std::cout << "hugepages " << (block != nullptr && askedForHugePages(block) ? 1 : 0) << "\n";
    std::free(block);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::cout << "env " << *variable << "\n";
    }
    return 0;
}
