#pragma once

// The one form of a line in the program's plain-text logs (its own log and the file its helpers'
// lines go to): "HH:mm:ss.SSS message\n", the time of day local, from the runtime's wall clock, so
// stamps follow virtual time in tests like every other clock. Every control scalar of the message
// (Cc: U+0000–U+001F, U+007F–U+009F) becomes one space and bytes that are not UTF-8 become U+FFFD,
// so a line stays one line and the file stays UTF-8.

#include <string>
#include <string_view>

namespace trelis::LogLine {

// The time stamp alone, appended to `out`. The hour-minute-second part is cached per thread for
// the current second, so the common case costs one clock read and a copy.
void appendTimeStamp(std::string& out);

// The message as a log line holds it, appended to `out`.
void appendSanitised(std::string& out, std::string_view message);

// The whole line, in a per-thread buffer that keeps its capacity (so a line costs no allocation);
// valid until the next call on the same thread.
std::string_view format(std::string_view message);

} // namespace trelis::LogLine
