#pragma once

// The machine's own URL loader for `HTTPSClient`, on libcurl: installed as its backend while it
// lives. Transfers run on one thread of their own, never on the main thread; each answer is
// handed to the main run loop. Only https addresses are fetched, redirects only to https, with
// the peer's certificate and host name checked, within the request's time-out, and a body
// larger than `maxBodyBytes` counts as a failed transfer. Going away cancels what is in flight
// (those completions never run).

#include "platform/HTTPSClient.h"

#include <cstddef>
#include <memory>
#include <string>

namespace trelis {

class CurlHTTPS final : public HTTPSClient::Backend {
public:
    static constexpr std::size_t maxBodyBytes = std::size_t{1} << 20;
    static constexpr long maxRedirects = 5;

    // `userAgent` names the program to the servers it asks.
    explicit CurlHTTPS(std::string userAgent);
    ~CurlHTTPS() override;
    CurlHTTPS(const CurlHTTPS&) = delete;
    CurlHTTPS& operator=(const CurlHTTPS&) = delete;

    std::unique_ptr<HTTPSClient::Handle> get(HTTPSClient::Request request, HTTPSClient::Completion completion) override;

    struct Worker;

private:
    std::shared_ptr<Worker> worker;
    HTTPSClient::Backend* previous = nullptr;
};

} // namespace trelis
