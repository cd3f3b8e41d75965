#pragma once

// One HTTPS GET through the system's shared URL loader, through the backend the program's entry
// installed (SystemService.h). The answer comes back on the main run loop, once, unless the
// request was cancelled first.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trelis::HTTPSClient {

struct Request {
    std::string url;
    std::map<std::string, std::string> headers;
    std::chrono::seconds timeout{60};
};

// The body of the reply (whatever its status), or none when the transfer failed.
using Completion = std::function<void(std::optional<std::string> body)>;

// Dropping it cancels the request: its completion never runs.
class Handle {
public:
    virtual ~Handle() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Handle> get(Request request, Completion completion) = 0;
};

// Without a backend the transfer fails at once (the completion runs on the next turn).
std::unique_ptr<Handle> get(Request request, Completion completion);

} // namespace trelis::HTTPSClient
