#include "platform/ProcessStart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

void keepFreedMemoryForReuse() {
    constexpr int kLargestHeapBlock = 4 << 20;
    constexpr int kFreeHeapKept = 64 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    ::mallopt(M_TRIM_THRESHOLD, kFreeHeapKept);
}

void disableCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace {

// Written once in main before any thread starts; read on the GUI thread.
std::filesystem::path rememberedStartFolder;

} // namespace

void rememberStartFolder() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) {
        rememberedStartFolder = current;
    }
}

std::filesystem::path startFolder() {
    return rememberedStartFolder;
}

void enterProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::current_path(program.parent_path(), error);
    }
}
