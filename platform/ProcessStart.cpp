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

namespace {

const char kTunables[] = "GLIBC_TUNABLES";
const char kHugePages[] = "glibc.malloc.hugetlb";
// Carries into the restarted process what GLIBC_TUNABLES was when the
// program was started: "set:" and its value, or "unset".
const char kGivenTunables[] = "QUORVANE_GIVEN_TUNABLES";
const char kGivenSet[] = "set:";
const char kGivenUnset[] = "unset";

// Puts GLIBC_TUNABLES back as `given` (kGivenTunables' form) says it was.
void restoreTunables(const std::string& given) {
    if (given.rfind(kGivenSet, 0) == 0) {
        ::setenv(kTunables, given.c_str() + sizeof kGivenSet - 1, 1);
    } else {
        ::unsetenv(kTunables);
    }
}

// The kernel names a process after the last part of the path it was started
// from, and the restart's path is /proc/self/exe: without this, `ps`, `top`
// and `pgrep` would know the program as "exe". Names the calling thread, so
// it is called before any other thread starts.
void nameAfterExecutable() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !program.filename().empty()) {
        ::prctl(PR_SET_NAME, program.filename().c_str(), 0, 0, 0);
    }
}

} // namespace

void restartWithHugePagesIfUseful(char** argv) {
    if (const char* restarted = std::getenv(kGivenTunables)) {
        // glibc has read the tunable, once and for all: the environment goes
        // back to what the program was given, so that nothing it starts (a
        // browser) inherits the tunable or the marker. Only
        // /proc/<pid>/environ still shows them: it is the block the kernel
        // laid out at the restart, and only a privileged process may point
        // it elsewhere.
        const std::string given = restarted;
        restoreTunables(given);
        ::unsetenv(kGivenTunables);
        nameAfterExecutable();
        return;
    }
    const char* current = std::getenv(kTunables);
    const std::string tunables = current != nullptr ? current : "";
    if (tunables.find(kHugePages) != std::string::npos || argv == nullptr || argv[0] == nullptr) {
        return; // set by the user, who chose for themselves
    }
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos) {
        return;
    }

    const std::string given = current != nullptr ? kGivenSet + tunables : kGivenUnset;
    const std::string wanted = (tunables.empty() ? "" : tunables + ":") + kHugePages + "=1";
    if (::setenv(kGivenTunables, given.c_str(), 1) == 0 && ::setenv(kTunables, wanted.c_str(), 1) == 0) {
        ::execv("/proc/self/exe", argv);
    }
    // The restart failed: carry on without huge pages, as we were.
    restoreTunables(given);
    ::unsetenv(kGivenTunables);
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
