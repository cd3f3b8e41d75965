/*
 * Passes a request to the installed backend or, without one, returns a handle that reports failure
 * from the main loop.
 */
#include "platform/HTTPSClient.h"

#include "platform/RunLoop.h"
#include "platform/SystemService.h"

namespace trelis::HTTPSClient {

namespace {

class Failed final : public Handle {
public:
    explicit Failed(Completion completion) : alive(std::make_shared<bool>(true)) {
        // The task holds only a weak pointer, so dropping the handle before it runs silences the
        // completion.
        RunLoop::main().post([alive = std::weak_ptr<bool>(alive), completion = std::move(completion)] {
            if (alive.lock()) completion(std::nullopt);
        });
    }

private:
    std::shared_ptr<bool> alive;
};

} // namespace

std::unique_ptr<Handle> get(Request request, Completion completion) {
    if (auto* backend = SystemService<Backend>::backend()) return backend->get(std::move(request), std::move(completion));
    return std::make_unique<Failed>(std::move(completion));
}

} // namespace trelis::HTTPSClient
