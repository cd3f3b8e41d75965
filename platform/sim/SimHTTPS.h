#pragma once

// The simulated desktop's URL loader: never the network. A scripted responder answers each
// request with a body, or none for a failed transfer, after a delay of virtual time; without a
// responder every transfer fails. Keeps each request it saw. Installed while it lives.

#include "platform/HTTPSClient.h"
#include "sim/SimInstallation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class SimHTTPS final : public HTTPSClient::Backend {
public:
    using Responder = std::function<std::optional<std::string>(const HTTPSClient::Request&)>;

    SimHTTPS() = default;

    std::unique_ptr<HTTPSClient::Handle> get(HTTPSClient::Request request, HTTPSClient::Completion completion) override;

    void setResponder(Responder responder, std::chrono::milliseconds delay = std::chrono::milliseconds(50));
    std::vector<HTTPSClient::Request> requests() const;

private:
    mutable std::mutex lock;
    Responder responder;
    std::chrono::milliseconds delay{50};
    std::vector<HTTPSClient::Request> seen;
    SimInstallation<HTTPSClient::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
