// "Before waiting" observers: called, in their order, once per stretch of work when the loop is
// about to wait.

#include "platform/RunLoop.h"

#include "RunLoopState.h"

namespace trelis {

RunLoop::Observer RunLoop::observeBeforeWaiting(std::function<void()> callback) {
    return observeBeforeWaiting(std::move(callback), ObserverOptions{});
}

// The key sorts by order, then by id, so equal orders run as registered: {0, 5}, {0, 9}, {1, 2}.
// No wake is sent; the observer is called when the loop next goes to wait after work. One that
// does not repeat is erased by runOnce as it is collected.
RunLoop::Observer RunLoop::observeBeforeWaiting(std::function<void()> callback, ObserverOptions options) {
    if (!callback) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->observers.emplace(std::pair{options.order, id},
                                 State::ObserverRecord{id, options.repeats, options.mode,
                                                       std::make_shared<std::function<void()>>(std::move(callback))});
    }
    return Observer(state, id);
}

// MARK: - Observer

RunLoop::Observer::Observer(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

// Dropping the handle unregisters the callback, so the caller must keep it for as long as calls
// are wanted.
RunLoop::Observer::~Observer() { invalidate(); }

RunLoop::Observer::Observer(Observer&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::Observer& RunLoop::Observer::operator=(Observer&& other) noexcept {
    if (this != &other) {
        invalidate();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

// Searches by id because the handle does not carry the order that begins the key. A one-time
// observer that has been collected is simply not found. The callback is declared outside the
// locked block, so its captures are destroyed after the lock is released.
void RunLoop::Observer::invalidate() {
    if (id == 0) return;
    std::shared_ptr<std::function<void()>> callback;
    if (auto state = loop.lock()) {
        std::lock_guard guard(state->lock);
        for (auto it = state->observers.begin(); it != state->observers.end(); ++it) {
            if (it->second.id != id) continue;
            callback = std::move(it->second.callback);
            state->observers.erase(it);
            break;
        }
    }
    id = 0;
}

} // namespace trelis
