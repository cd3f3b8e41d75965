// Modes: the stack of modes a loop is in (a tracked menu puts it in event-tracking mode); what
// runs in the default mode waits while another mode is on top.

#include "platform/RunLoop.h"

#include "RunLoopState.h"

namespace trelis {

RunLoop::ModeScope RunLoop::enterMode(Mode mode) {
    // "Common" names a set of modes, not one the loop can be in.
    if (mode == Mode::common) mode = Mode::defaultMode;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->modeStack.emplace_back(id, mode);
    }
    state->wake();
    detail::Scheduler::shared().noteActivity();
    return ModeScope(state, id);
}

RunLoop::Mode RunLoop::currentMode() const {
    std::lock_guard guard(state->lock);
    return state->currentModeLocked();
}

// MARK: - ModeScope

RunLoop::ModeScope::ModeScope(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

RunLoop::ModeScope::~ModeScope() { end(); }

RunLoop::ModeScope::ModeScope(ModeScope&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::ModeScope& RunLoop::ModeScope::operator=(ModeScope&& other) noexcept {
    if (this != &other) {
        end();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void RunLoop::ModeScope::end() {
    if (id == 0) return;
    if (auto state = loop.lock()) {
        {
            std::lock_guard guard(state->lock);
            std::erase_if(state->modeStack, [&](const auto& entry) { return entry.first == id; });
        }
        state->wake();
        detail::Scheduler::shared().noteActivity();
    }
    id = 0;
}

} // namespace trelis
