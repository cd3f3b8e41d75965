#pragma once

// Where the engine's lines go: the program's log by default. Tests hand in their own sink to read
// the exact lines.

#include <functional>
#include <string_view>

namespace trelis {

using LogSink = std::function<void(std::string_view)>;

// Writes through `TrelisLog::log`.
LogSink programLog();

} // namespace trelis
