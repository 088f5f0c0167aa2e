/*
 * Shared helpers for the fuzz targets: a scratch folder per process, a failure report that aborts,
 * file writing and fixed key material. workDir makes the folder lazily on first call, under
 * /dev/shm when that is a writable directory and under the system temp directory otherwise. Before
 * making it, it removes same-prefix folders whose owning process has gone, and it registers
 * removal of its own folder at exit.
 */
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

constexpr const char* kFolderPrefix = "quorvane-fuzz-";

fs::path scratchRoot() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

// quorvane-fuzz-<pid>-XXXXXX of a process that no longer runs.
void removeStaleFolders(const fs::path& root) {
    std::error_code ec;
    // Any error from the iterator ends the loop quietly, since the sweep is only housekeeping.
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(std::string(kFolderPrefix).size());
        // strtol stops at the '-' before the random suffix, so "quorvane-fuzz-123-ab12cd" gives
        // 123; a name without digits gives 0 and is kept.
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        // kill with signal 0 only probes. Only ESRCH (no such process) removes the folder, so a
        // live process of another user, which gives EPERM, keeps its folder.
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Stays empty until workDir succeeds; removeWorkDir tests it so that the exit handler never acts
// on an empty path.
fs::path g_workDir;

void removeWorkDir() {
    if (!g_workDir.empty()) {
        std::error_code ignored;
        fs::remove_all(g_workDir, ignored);
    }
}

} // namespace

void fail(const char* condition, const std::string& detail, const char* file, int line) {
    std::fprintf(stderr, "\n*** property broken at %s:%d: %s\n*** %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

const fs::path& workDir() {
    if (g_workDir.empty()) {
        const fs::path root = scratchRoot();
        removeStaleFolders(root);
        // mkdtemp rewrites the six X's in place, so after the call pattern holds the folder's real
        // name.
        std::string pattern = (root / (kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder under " + root.string());
        }
        g_workDir = pattern;
        // Runs once per process, because g_workDir is set just before and later calls skip this
        // branch.
        std::atexit(removeWorkDir);
    }
    return g_workDir;
}

void clearWorkDir() {
    // These overloads throw on error, unlike the ignored error codes of the cleanup paths.
    for (const auto& entry : fs::directory_iterator(workDir())) {
        fs::remove_all(entry.path());
    }
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        // {"a", "b"} gives "[a b]"; an empty list gives "[]".
        out += (out.empty() ? "" : " ") + name;
    }
    return "[" + out + "]";
}

SecureBytes fixedKey() {
    SecureBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x51 + 7 * i);
    }
    return key;
}

SecureBytes otherKey() {
    SecureBytes key = fixedKey();
    // Differs from fixedKey in the top bit of the first byte only.
    key[0] ^= 0x80;
    return key;
}

SecureBytes fixedSalt() {
    SecureBytes salt(64);
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<std::uint8_t>(0x93 * i + 11);
    }
    return salt;
}

} // namespace fuzzsupport
