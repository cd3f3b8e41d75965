/*
 * Builds one log line in a per-thread buffer: a local HH:MM:SS.mmm stamp, a space, the message
 * made fit for a single line, and a newline. The calendar part of the stamp is worked out again
 * only when the second changes. Both append functions add to the caller's string and leave what it
 * already holds.
 */
#include "platform/LogLine.h"

#include "platform/Clock.h"

#include <unicode/utf8.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace trelis::LogLine {

void appendTimeStamp(std::string& out) {
    struct Cache {
        std::time_t second = -1;
        char text[9] = {};
    };
    thread_local Cache cache;
    static const bool zoneReady = (tzset(), true);
    (void)zoneReady;

    // The runtime's wall clock, so stamps follow virtual time in tests like every other clock.
    const auto sinceEpoch = WallClock::now().time_since_epoch();
    // Floor rounds down even before the epoch, so the remainder taken below stays within 0 to 999
    // ms and fits three digits.
    const auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto second = static_cast<std::time_t>(wholeSeconds.count());
    if (second != cache.second) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(cache.text, sizeof cache.text, "%H:%M:%S", &local);
        cache.second = second;
    }
    const long millis = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - wholeSeconds).count());
    out.append(cache.text, 8);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + millis / 100));
    out.push_back(static_cast<char>('0' + millis / 10 % 10));
    out.push_back(static_cast<char>('0' + millis % 10));
}

// Control characters, line feeds and tabs included, become one space each, so a message cannot
// start a line of its own.
void appendSanitised(std::string& out, std::string_view message) {
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    size_t n = message.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b >= 0x20 && b < 0x7F) {
            // Printable ASCII, the common case, goes over as a run.
            size_t end = i + 1;
            while (end < n && p[end] >= 0x20 && p[end] < 0x7F) ++end;
            out.append(message.data() + i, end - i);
            i = end;
            continue;
        }
        if (b < 0x80) {
            out.push_back(' ');
            ++i;
            continue;
        }
        auto next = static_cast<std::int64_t>(i);
        UChar32 c = 0;
        // Moves `next` past the sequence it read and gives a negative `c` for malformed UTF-8,
        // which is then written as U+FFFD.
        U8_NEXT(p, next, static_cast<std::int64_t>(n), c);
        if (c < 0) {
            out.append("\xEF\xBF\xBD");
        } else if (c <= 0x9F) {
            out.push_back(' ');  // a C1 control
        } else {
            out.append(message.data() + i, static_cast<size_t>(next) - i);
        }
        i = static_cast<size_t>(next);
    }
}

std::string_view format(std::string_view message) {
    thread_local std::string line;
    line.clear();
    // 12 bytes of stamp, the space and the newline; replacement characters can still make the line
    // grow beyond this.
    line.reserve(message.size() + 14);
    appendTimeStamp(line);
    line.push_back(' ');
    appendSanitised(line, message);
    line.push_back('\n');
    // The view points into this thread's buffer, so it holds only until the next call on the same
    // thread.
    return line;
}

} // namespace trelis::LogLine
