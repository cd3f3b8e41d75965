// Descriptors and sources: readable descriptors watched by a loop, sources signalled from any
// thread, and the one poll that waits for either (and for a wake of the loop).

#include "platform/RunLoop.h"

#include "RunLoopState.h"

#include <algorithm>
#include <poll.h>
#include <unistd.h>

namespace trelis {

using detail::drain;
using detail::runGuarded;

namespace {

// The cast truncates to whole seconds and the rest goes in as nanoseconds: 1.5 s becomes {1,
// 500000000}. The duration must not be negative, which waitAndDispatch ensures by clamping it
// first.
timespec toTimespec(Duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}


} // namespace

// Call with the lock held. A pending source whose mode is not current does not count: runOnce
// would skip it, so counting it would keep the loop from ever waiting.
bool RunLoop::State::hasPendingSourceLocked() const {
    return std::any_of(signalledSources.begin(), signalledSources.end(),
                       [&](const auto& entry) { return entry.second.pending && runsInLocked(entry.second.mode); });
}

// Both kinds of source draw ids from one counter, so an id is in at most one of the two maps. The
// callback is moved into a local and so destroyed after the lock is released, since its captures
// may call back into the loop.
void RunLoop::State::removeSource(std::uint64_t id) {
    std::function<void()> cleanup;
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard guard(lock);
        if (auto it = fdSources.find(id); it != fdSources.end()) {
            callback = std::move(it->second.callback);
            fdSources.erase(it);
        }
        if (auto it = signalledSources.find(id); it != signalledSources.end()) {
            callback = std::move(it->second.perform);
            signalledSources.erase(it);
        }
        if (auto it = onSourceRemoved.find(id); it != onSourceRemoved.end()) {
            cleanup = std::move(it->second);
            onSourceRemoved.erase(it);
        }
    }
    // Runs unlocked, once the source is out of the maps; for a signal source this closes both pipe
    // ends.
    if (cleanup) cleanup();
    // A loop parked in ppoll still holds the old descriptor set; the wake makes it build a new
    // one.
    wake();
}

bool RunLoop::State::waitAndDispatch(Duration timeout, int extraFd) {
    // Kept from pass to pass: a loop at rest looks at the same few descriptors many times a
    // second. Nothing reads them once the callbacks run, so a loop run inside a callback may reuse them.
    thread_local std::vector<pollfd> fds;
    // Parallel to the first `watched` entries of fds: ids[i] names the source behind fds[i].
    thread_local std::vector<std::uint64_t> ids;
    fds.clear();
    ids.clear();
    {
        std::lock_guard guard(lock);
        fds.reserve(fdSources.size() + 2);
        for (const auto& [id, source] : fdSources) {
            if (!runsInLocked(source.mode)) continue;
            fds.push_back({source.fd, POLLIN, 0});
            ids.push_back(id);
        }
    }
    // Also the index of wakeFd's entry: with three sources watched, wakeFd is fds[3] and extraFd,
    // if given, fds[4].
    const std::size_t watched = fds.size();
    // A pass that may not wait and has no descriptor to look at needs no system call.
    if (timeout <= Duration::zero() && watched == 0 && extraFd < 0) return false;
    fds.push_back({wakeFd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});

    timespec limit{};
    const timespec* limitPointer = nullptr;
    // Without a limit the pointer stays null, which ppoll takes as waiting indefinitely.
    if (timeout != Duration::max()) {
        limit = toTimespec(std::max(timeout, Duration::zero()));
        limitPointer = &limit;
    }
    const int count = ::ppoll(fds.data(), fds.size(), limitPointer, nullptr);
    // A timeout and an error, such as an interrupting signal, both count as nothing happened.
    if (count <= 0) return false;

    bool happened = false;
    // Drained at once, or the next poll would return immediately for a wake already answered.
    if (fds[watched].revents & POLLIN) {
        drain(wakeFd);
        happened = true;
    }
    if (extraFd >= 0 && (fds[watched + 1].revents & POLLIN)) {
        drain(extraFd);
        happened = true;
    }

    std::vector<std::shared_ptr<std::function<void()>>> callbacks;
    {
        std::lock_guard guard(lock);
        for (std::size_t index = 0; index < watched; ++index) {
            // Hang-ups and errors count as well as POLLIN, so the callback gets to see the end of
            // a stream.
            const short events = fds[index].revents;
            // A descriptor closed under its watch would report itself for ever: leave it be.
            if (events == 0 || (events & POLLNVAL)) continue;
            // The source may have been removed while the lock was free during the poll, hence the
            // second lookup by id. The shared pointer is copied so that a callback can remove its
            // own source and still finish.
            auto it = fdSources.find(ids[index]);
            if (it != fdSources.end()) callbacks.push_back(it->second.callback);
        }
        if (!callbacks.empty()) {
            busy = true;
            // Serving a descriptor is work too, so the observers are called before the next wait.
            observersDue = true;
        }
    }
    for (auto& callback : callbacks) runGuarded(name, [&] { (*callback)(); });
    if (!callbacks.empty()) {
        std::lock_guard guard(lock);
        busy = false;
        happened = true;
    }
    return happened;
}

RunLoop::Source RunLoop::watchReadable(int fd, std::function<void()> onReadable) {
    return watchReadable(fd, std::move(onReadable), Mode::common);
}

// An empty Source comes back for a negative descriptor, an empty callback or a closed loop. The
// descriptor stays the caller's: removing the source does not close it.
RunLoop::Source RunLoop::watchReadable(int fd, std::function<void()> onReadable, Mode mode) {
    if (fd < 0 || !onReadable) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->fdSources.emplace(id, State::FdSource{fd, mode, std::make_shared<std::function<void()>>(std::move(onReadable))});
    }
    state->wake();
    return Source(state, id);
}

// Starts out not pending and gives the loop nothing to do yet, so no wake is needed until
// signal().
RunLoop::Source RunLoop::addSource(std::function<void()> perform, Mode mode) {
    if (!perform) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->signalledSources.emplace(
            id, State::SignalledSource{mode, std::make_shared<std::function<void()>>(std::move(perform)), false});
    }
    return Source(state, id);
}

// MARK: - Source

RunLoop::Source::Source(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

// Dropping the handle ends the watch, so the caller must keep the returned Source.
RunLoop::Source::~Source() { invalidate(); }

// Ids start at 1, so 0 marks the moved-from handle as empty and its destructor removes nothing.
RunLoop::Source::Source(Source&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::Source& RunLoop::Source::operator=(Source&& other) noexcept {
    if (this != &other) {
        invalidate();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void RunLoop::Source::invalidate() {
    if (id == 0) return;
    if (auto state = loop.lock()) state->removeSource(id);
    id = 0;
}

// Turns false once the loop is destroyed, even if its state is still held elsewhere, because the
// destructor empties both maps.
bool RunLoop::Source::isValid() const {
    if (id == 0) return false;
    auto state = loop.lock();
    if (!state) return false;
    std::lock_guard guard(state->lock);
    return state->fdSources.contains(id) || state->signalledSources.contains(id);
}

// Pending is a flag, not a count: three signals before a pass give one call of perform. The pass
// clears it before calling, so a signal sent during perform brings another call. On a descriptor's
// Source this does nothing.
void RunLoop::Source::signal() const {
    if (id == 0) return;
    auto state = loop.lock();
    if (!state) return;
    {
        std::lock_guard guard(state->lock);
        auto it = state->signalledSources.find(id);
        if (it == state->signalledSources.end()) return;
        it->second.pending = true;
    }
    state->wake();
    detail::Scheduler::shared().noteActivity();
}

} // namespace trelis
