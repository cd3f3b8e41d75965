#pragma once

// Opening a URL in the user's default handler (the browser for web links). This stand-in opens
// nothing: it records each request so tests and the demo can see what would have left the
// program.

#include <string>
#include <vector>

namespace trelis::URLOpener {

// True when the request was handed on.
bool open(const std::string& url);

std::vector<std::string> openedURLs();

namespace testing {
void reset();
} // namespace testing

} // namespace trelis::URLOpener
