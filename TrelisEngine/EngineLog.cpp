/*
 * Gives the engine a sink that writes to the program's log.
 */
#include "TrelisEngine/EngineLog.h"

#include "TrelisEngine/TrelisLog.h"

namespace trelis {

LogSink programLog() {
    return [](std::string_view line) { TrelisLog::log(line); };
}

} // namespace trelis
