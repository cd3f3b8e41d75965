#pragma once

// The helper program's entry, shared by both builds: each build's `main` only names the bundle
// identifier it falls back on when its bundle names none.
//
// In order: the own identifier and process number, the system log (standard error, every line
// "<time> <name>[<pid>] TrelisItems: …", stamped as the application's log is), the end of older
// copies with the same identifier that follow the same application (this user's, under the same
// home), the status bar (the simulated desktop's, reached over its socket), the host, and the
// main run loop, whose first job is the launch step. The program ends only by the host's request.

#include <string_view>

namespace trelis::HelperProgram {

int run(std::string_view fallbackID);

} // namespace trelis::HelperProgram
