#pragma once

// The kernel's process table, read from /proc: whether a process exists, who owns it, when it
// started and whether it is a zombie; and a watch that becomes readable when a process ends.
// Every answer is a snapshot: a process may end (and its number be reused) right after a read,
// which is why a process is named by its number *and* its start time wherever that matters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace trelis {

struct ProcessRecord {
    std::int32_t pid = 0;
    uid_t uid = 0;
    // Start time in clock ticks since boot, as the kernel keeps it: with the number, it names
    // one process for good (a reused number gets a later start time).
    std::uint64_t startTicks = 0;
    // The same instant in seconds since 1970 (the tick's precision, shown as microseconds).
    double startedAt = 0;
    bool zombie = false;
    bool operator==(const ProcessRecord&) const = default;
};

namespace ProcessTable {

// The fields of a "/proc/<pid>/stat" text that the table reads: the state letter and the start
// time in ticks. None for a text that is not such a line (the command may hold anything, spaces
// and parentheses too, so the fields are counted after its last ')').
struct StatFields {
    char state = 0;
    std::uint64_t startTicks = 0;
    bool operator==(const StatFields&) const = default;
};
std::optional<StatFields> parseStat(std::string_view text);

// None when the process does not exist or its entry cannot be read.
std::optional<ProcessRecord> record(std::int32_t pid);

// The executable the process runs, when readable (own processes always are).
std::optional<std::string> executablePath(std::int32_t pid);

std::int32_t currentProcessID();

// How a process stands with the scheduler right now: whether every thread of it sleeps waiting
// for an event (state 'S'), how often its threads have been switched out in all, and how many
// there are. Two equal looks, asleep, mean the process did not run at all in between (a thread
// that runs is switched out again before it can sleep). None when it is gone or unreadable.
struct Activity {
    bool asleep = false;
    // Some thread of it runs, waits for the processor or waits for the disk: it will go on
    // without being woken (a stopped process or a zombie will not).
    bool canRun = false;
    std::uint64_t switches = 0;
    std::uint64_t threads = 0;
    bool operator==(const Activity&) const = default;
};
std::optional<Activity> activity(std::int32_t pid);

} // namespace ProcessTable

// A descriptor that turns readable once the process has ended (zombies count as ended); owns it.
// Invalid when the process was already gone or the kernel offers no such descriptor.
class ProcessExitWatch {
public:
    ProcessExitWatch() = default;
    explicit ProcessExitWatch(std::int32_t pid);
    ~ProcessExitWatch();
    ProcessExitWatch(ProcessExitWatch&& other) noexcept;
    ProcessExitWatch& operator=(ProcessExitWatch&& other) noexcept;
    ProcessExitWatch(const ProcessExitWatch&) = delete;
    ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;

    bool isValid() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    // Whether the process has ended, without waiting.
    bool hasEnded() const;
    // Sends `signo` to exactly the process this watch was opened for, never to a later process
    // that got its number. False when it could not be sent.
    bool sendSignal(int signo) const;

private:
    int descriptor = -1;
};

} // namespace trelis
