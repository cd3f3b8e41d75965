/*
 * Settles the answer when the request is made and delays only its delivery. get() records the
 * request, asks the responder and posts the body to the main run loop. The returned handle owns a
 * flag that the posted task watches weakly.
 */
#include "sim/SimHTTPS.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace trelis {

namespace {

class Pending final : public HTTPSClient::Handle {
public:
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<HTTPSClient::Handle> SimHTTPS::get(HTTPSClient::Request request, HTTPSClient::Completion completion) {
    std::optional<std::string> body;
    std::chrono::milliseconds wait;
    {
        std::lock_guard guard(lock);
        seen.push_back(request);
        if (responder) body = responder(request);
        // A request's timeout caps the delay: with 50 ms set and a timeout of 20 ms, the
        // completion runs after 20 ms.
        wait = std::min<std::chrono::milliseconds>(delay, request.timeout);
    }
    auto handle = std::make_unique<Pending>();
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(wait),
                           [alive = std::weak_ptr<bool>(handle->alive), completion = std::move(completion),
                            body = std::move(body)] {
                               // Destroying the handle expires the flag, so the completion is then
                               // not called.
                               if (alive.lock()) completion(body);
                           });
    return handle;
}

void SimHTTPS::setResponder(Responder value, std::chrono::milliseconds wait) {
    std::lock_guard guard(lock);
    responder = std::move(value);
    delay = wait;
}

std::vector<HTTPSClient::Request> SimHTTPS::requests() const {
    std::lock_guard guard(lock);
    return seen;
}

} // namespace trelis
