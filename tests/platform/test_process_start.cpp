// The process's start-up steps, watched in a program of their own.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What restart_child told of itself.
struct ChildReport {
    int starts = 0;
    std::string name;
    bool hugePages = false;
    std::vector<std::string> environment;
};

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs restart_child with `environment` and nothing else, and reads what it
// tells.
ChildReport runChild(std::vector<std::string> environment) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> arguments{QUORVANE_RESTART_CHILD};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QUORVANE_RESTART_CHILD, &actions, nullptr, pointersTo(arguments).data(),
                                    pointersTo(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << QUORVANE_RESTART_CHILD;
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    ChildReport report;
    std::size_t from = 0;
    for (std::size_t end; (end = output.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = output.substr(from, end - from);
        if (line == "start") {
            ++report.starts;
        } else if (line.rfind("comm ", 0) == 0) {
            report.name = line.substr(5);
        } else if (line.rfind("hugepages ", 0) == 0) {
            report.hugePages = line.substr(10) == "1";
        } else if (line.rfind("env ", 0) == 0) {
            report.environment.push_back(line.substr(4));
        }
    }
    return report;
}

} // namespace

// The restart that gets key derivation its huge pages leaves no trace a
// user or a started program could see: the process goes by its executable's
// name, not "exe", and has exactly the environment it was given, in order,
// with or without a GLIBC_TUNABLES of the caller's own, so that a browser
// it starts inherits nothing of the restart. Its large blocks still get huge
// pages, and it restarts once only; a caller who chose the tunable for
// themselves gets no restart and keeps the choice.
TEST(ProcessStart, TheRestartKeepsTheNameAndTheEnvironmentItWasGiven) {
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos) {
        GTEST_SKIP() << "the kernel does not give huge pages on request only, so there is no restart";
    }
    const std::string first = "PATH=/usr/bin:/bin";
    const std::string last = "QUORVANE_TEST_VALUE=a b=c";
    const struct {
        const char* name;
        std::vector<std::string> environment;
        int starts;
        bool hugePages;
    } cases[] = {
        {"no GLIBC_TUNABLES", {first, "LANG=C.UTF-8", last}, 2, true},
        {"tunables of the caller's own", {first, "GLIBC_TUNABLES=glibc.malloc.tcache_count=5", last}, 2, true},
        {"an empty GLIBC_TUNABLES", {first, "GLIBC_TUNABLES=", last}, 2, true},
        {"huge pages chosen by the caller", {first, "GLIBC_TUNABLES=glibc.malloc.hugetlb=1", last}, 1, true},
        {"huge pages refused by the caller", {first, "GLIBC_TUNABLES=glibc.malloc.hugetlb=0", last}, 1, false},
    };
    // The kernel keeps 15 bytes of a name.
    const std::string executable = std::filesystem::path(QUORVANE_RESTART_CHILD).filename().string().substr(0, 15);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildReport report = runChild(c.environment);
        EXPECT_EQ(report.starts, c.starts);
        EXPECT_EQ(report.name, executable);
        EXPECT_EQ(report.hugePages, c.hugePages);
        EXPECT_EQ(report.environment, c.environment);
    }
}
