/*
 * Settles which copy keeps running from start times and process identifiers alone; asking copies
 * to quit is left to the caller. decide sets aside its own entry, yields to the newest copy that
 * beats it, and otherwise takes over all the others.
 */
#include "core/wire/SingleInstance.h"

#include <algorithm>

namespace trelis::SingleInstance {

namespace {

// Later start, or the same instant and a higher process identifier.
bool isNewer(const Copy& candidate, std::int32_t pid, double startedAt) {
    return candidate.startedAt > startedAt || (candidate.startedAt == startedAt && candidate.pid > pid);
}

} // namespace

Verdict decide(std::int32_t pid, double startedAt, std::span<const Copy> running) {
    std::vector<Copy> others;
    for (const Copy& copy : running) {
        if (copy.pid != pid) {
            others.push_back(copy);
        }
    }
    if (others.empty()) {
        return Verdict::start();
    }
    const Copy* newest = nullptr;
    for (const Copy& copy : others) {
        if (!isNewer(copy, pid, startedAt)) {
            continue;
        }
        // With own pid 50 at 10.0, copies 60 at 10.0 and 70 at 12.0 both get here, and 70 ends as
        // newest.
        if (newest == nullptr || isNewer(copy, newest->pid, newest->startedAt)) {
            newest = &copy;
        }
    }
    if (newest != nullptr) {
        return Verdict::yield(newest->pid);
    }
    std::vector<std::int32_t> pids;
    for (const Copy& copy : others) {
        pids.push_back(copy.pid);
    }
    // Sorted, so the verdict does not depend on the order of running.
    std::sort(pids.begin(), pids.end());
    return Verdict::takeOver(std::move(pids));
}

} // namespace trelis::SingleInstance
