#pragma once

// The processes an end-to-end test runs: a virtual X server of its own, the
// program, and the desktop tools that drive it. None of them outlives the
// test: each is killed when its object goes, and the kernel kills it when
// the test process dies first.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

// A process started with `argv` (argv[0] is looked up on PATH) in the
// folder `from`, with its standard output and error going to `log` (or
// nowhere), and the environment of the test process.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& from = {},
          const std::filesystem::path& log = {}, int keepOpen = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code once the process has ended within `seconds`, or 128 plus
    // the signal that ended it; nothing if it still runs.
    std::optional<int> waitForExit(double seconds);
    // Kills it and waits for it, if it still runs.
    void kill();
    // Asks it to end (SIGTERM), and kills it if it has not within `grace`
    // seconds.
    void stop(double grace);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// What a tool printed on its standard output, and how it ended.
struct ToolResult {
    int code = -1; // exit code; -1 if it had to be killed or could not start
    std::string out;
};

// Runs a tool to its end, killed after `seconds`.
ToolResult runTool(const std::vector<std::string>& argv, double seconds = 10.0);

// An X server with a screen of 1280 x 1024, on a display number it picks
// itself among the free ones, so that tests can run side by side.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::filesystem::path& log);
    // Lets the server end on its own, so that it removes its lock file and
    // socket.
    ~VirtualScreen();

    bool ok() const { return !name_.empty(); }
    // ":N"
    const std::string& name() const { return name_; }

private:
    std::optional<Child> server_;
    std::string name_;
};

} // namespace e2e
