#pragma once

// A short- or long-lived child process of a system tool, started as a real process: an executable
// and an argument list, never a shell line (the log tool's predicates hold quotes). Its standard
// input is the null device; its standard output is a pipe; its standard error goes to the null
// device, to a pipe of its own or into the output pipe. The read ends are non-blocking, so their
// owner watches them on a run loop. The process is reaped when the object goes; a child still
// running then is asked to terminate first.
//
//   auto child = ChildProcess::launch({.executable = "/usr/bin/log", .arguments = {"stream", ...}});
//   if (!child) log("failed — " + child.error());
//   auto readable = RunLoop::main().watchReadable((*child)->outputFD(), [&] { ... });
//
// The system's tools are reached through `SystemTools`: a desktop that stands in for them (the
// simulated one) installs a locator that names its own programs for their paths, so the real
// system's programs of those paths are never run there.

#include "platform/ProcessTable.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

namespace SystemTools {

class Locator {
public:
    virtual ~Locator() = default;
    // The program that runs for the tool at `path`; none: the path itself.
    virtual std::optional<std::filesystem::path> program(std::string_view path) = 0;
};

// The program that runs for `path`, as the installed locator says (SystemService.h).
std::filesystem::path program(std::string_view path);

} // namespace SystemTools

class ChildProcess {
public:
    enum class ErrorOutput { null, pipe, merged };

    struct Options {
        std::string executable;               // a tool's path, resolved through SystemTools
        std::vector<std::string> arguments;   // without the program name
        ErrorOutput errorOutput = ErrorOutput::null;
        bool background = false;              // the lowest scheduling class (nice 19)
    };

    // The child, or the reason it could not start (the system's description of the error).
    static std::expected<std::unique_ptr<ChildProcess>, std::string> launch(const Options& options);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::int32_t pid() const { return processID; }
    // Read ends (non-blocking); -1 when that stream was not piped, or once closed.
    int outputFD() const { return output; }
    int errorFD() const { return error; }
    // A descriptor that turns readable once the child has ended.
    int exitFD() const { return exitWatch.fd(); }

    // Asks the child to end (SIGTERM), when it still runs.
    void terminate();
    // Whether the child has ended; reaps it when it has.
    bool hasEnded();
    // Closes a read end early.
    void closeOutput();
    // Blocks until the child has ended and gives its exit status (128 + the signal's number when a
    // signal ended it).
    int waitForExit();

    // Reads what a non-blocking descriptor holds now: the bytes, an empty string at end of file,
    // or none when nothing is there yet.
    static std::optional<std::string> readAvailable(int fd);
    // Reads a descriptor to its end (blocking while it waits); for the error pipe of an ended child.
    static std::string readToEnd(int fd);

private:
    ChildProcess() = default;
    std::int32_t processID = 0;
    int output = -1;
    int error = -1;
    bool reaped = false;
    int status = 0;
    ProcessExitWatch exitWatch;
};

} // namespace trelis
