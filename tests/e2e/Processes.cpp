/*
 * Starts the processes a test needs and ties each one to the test process. Every child gets
 * /dev/null as standard input, sends its output to a log, a pipe or /dev/null, and is killed if
 * the test process dies. Child reaps one process and caches its wait status, so running,
 * waitForExit, kill and stop all go through running() and never wait on a reaped pid again.
 * runTool collects a tool's standard output through a pipe until end of file or a deadline.
 * VirtualScreen hands the X server a pipe and reads back the display number it writes.
 */
#include "tests/e2e/Processes.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    // Fractional seconds are allowed: 0.5 gives a deadline 500 ms from now.
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 so that poll, given a past deadline, returns at once instead of receiving a
    // negative timeout, which would block with no limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

// The pointers point into `args`, so `args` must outlive the result and stay unresized; callers
// copy argv into a local for that reason.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// In the child, between fork and exec: dies with the test process, reads
// nothing, and writes to `out` and `err`.
void prepareChild(pid_t parent, int out, int err) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl ran would never send the death signal, so the parent is
    // checked once more here.
    if (::getppid() != parent) {
        ::_exit(127); // the test process is gone already
    }
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(out >= 0 ? out : nothing, 1);
    ::dup2(err >= 0 ? err : nothing, 2);
}

int statusCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A process killed by signal 9 gives 137; any other status gives -1.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const fs::path& from, const fs::path& log, int keepOpen) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = argvOf(args);
    const std::string dir = from.string();
    // Opened with O_CLOEXEC, so only the copies that dup2 puts on 1 and 2 survive exec; the parent
    // closes its own copy below.
    const int logFd = log.empty() ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        prepareChild(parent, logFd, logFd);
        // Clearing FD_CLOEXEC lets this one descriptor survive exec.
        if (keepOpen >= 0) {
            ::fcntl(keepOpen, F_SETFD, 0);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    if (logFd >= 0) {
        ::close(logFd);
    }
}

Child::~Child() {
    kill();
}

bool Child::running() {
    // A failed fork leaves pid_ at -1, so the process counts as not running.
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> Child::waitForExit(double seconds) {
    const auto deadline = after(seconds);
    // Polls every 10 ms; zero seconds checks exactly once.
    while (running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!status_) {
        return std::nullopt;
    }
    return statusCode(*status_);
}

void Child::kill() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
    }
}

void Child::stop(double grace) {
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(grace)) {
            kill();
        }
    }
}

ToolResult runTool(const std::vector<std::string>& argv, double seconds) {
    ToolResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = argvOf(args);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard error goes to /dev/null; only standard output reaches the pipe.
        prepareChild(parent, pipeFds[1], -1);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    const auto deadline = after(seconds);
    char buffer[4096];
    for (;;) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Both a timeout (0) and a poll error (-1) end the reading.
        if (::poll(&readable, 1, remainingMs(deadline)) <= 0) {
            break; // out of time
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break; // the tool closed its output
        }
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Reaping shares the reading's deadline; once it passes, the tool is killed and the result
    // keeps code -1 with whatever output was read.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Unlike statusCode, a death by signal gives -1 here.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

VirtualScreen::VirtualScreen(const fs::path& log) {
    // The server picks a free display and writes its number to the pipe
    // once it accepts connections.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // The write end is passed as keepOpen so that the server inherits it. The parent closes its
    // own copy, so the read sees end of file if the server exits.
    server_.emplace(std::vector<std::string>{QUORVANE_XVFB, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp"},
                    fs::path(), log, pipeFds[1]);
    ::close(pipeFds[1]);
    const auto deadline = after(30.0);
    std::string number;
    char c = 0;
    for (;;) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Reads one byte at a time until a newline, within 30 s: "12\n" gives ":12". A timeout or
        // end of file leaves name_ empty, and ok() false.
        if (::poll(&readable, 1, remainingMs(deadline)) <= 0 || ::read(pipeFds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(pipeFds[0]);
    if (c == '\n' && !number.empty()) {
        name_ = ":" + number;
    }
}

VirtualScreen::~VirtualScreen() {
    if (server_) {
        // Sends SIGTERM and waits up to 10 s before killing the server.
        server_->stop(10.0);
    }
}

} // namespace e2e
