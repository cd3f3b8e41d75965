/*
 * Throttles repeated log lines: each pair of kind and pid speaks at most once per interval, all
 * pairs together are capped by linesPerInterval, and lines held back are counted and mentioned in
 * that pair's next line.
 */
#include "platform/RefusalLog.h"

#include <algorithm>

namespace trelis {

void RefusalLog::refuse(int kind, std::int32_t pid, const std::string& line) {
    const auto now = MonotonicClock::now();
    const auto key = std::make_pair(kind, pid);
    if (!records.contains(key) && records.size() >= keptPeers) {
        // A full table gives up the pair seen longest ago, and its unsaid count goes with it.
        const auto oldest = std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return a.second.lastSeen < b.second.lastSeen;
        });
        records.erase(oldest);
    }
    Record& record = records[key];
    record.lastSeen = now;
    if (record.lastSaid && now - *record.lastSaid < interval) {
        ++record.unsaid;
        return;
    }
    if (linesInWindow == 0 || now - windowStart >= interval) {
        windowStart = now;
        linesInWindow = 0;
    }
    if (linesInWindow >= linesPerInterval) {
        ++record.unsaid;
        return;
    }
    std::string text = line;
    if (record.unsaid > 0) text += " (and " + std::to_string(record.unsaid) + " more like it from this pid since)";
    record.unsaid = 0;
    record.lastSaid = now;
    ++linesInWindow;
    if (log) log(text);
}

} // namespace trelis
