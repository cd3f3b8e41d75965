#pragma once

// Opening a URL in the user's default handler (the browser for web links), through the backend
// the program's entry installed (SystemService.h).

#include <string>

namespace trelis::URLOpener {

class Backend {
public:
    virtual ~Backend() = default;
    // True when the request was handed on.
    virtual bool open(const std::string& url) = 0;
};

// True when the request was handed on; false without a backend.
bool open(const std::string& url);

} // namespace trelis::URLOpener
