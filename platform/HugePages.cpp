#include "platform/HugePages.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

void restartWithHugePagesIfUseful(char** argv) {
    static const char kTunable[] = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string tunables = current != nullptr ? current : "";
    if (tunables.find(kTunable) != std::string::npos || argv == nullptr || argv[0] == nullptr) {
        return; // set already, by an earlier start or by the user
    }
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos) {
        return;
    }

    const std::string wanted = (tunables.empty() ? "" : tunables + ":") + kTunable + "=1";
    if (::setenv("GLIBC_TUNABLES", wanted.c_str(), 1) != 0) {
        return;
    }
    ::execv("/proc/self/exe", argv);
    // The restart failed: carry on without huge pages, as we were.
    if (current != nullptr) {
        ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    } else {
        ::unsetenv("GLIBC_TUNABLES");
    }
}
