/*
 * Ties a root coroutine to a TaskContext, which carries its cancellation and the handle of its
 * frame. startRoot registers the context and posts a ResumeJob; when the job runs, that context is
 * the thread's current one for the length of the resumption. cancelAllTasks reaches the contexts
 * still alive through the weak registry.
 */
#include "platform/Task.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace trelis {

namespace {

thread_local std::shared_ptr<detail::TaskContext> runningContext;

// Every spawned task's context, weakly, so a test's end can cancel what its owners left running.
std::mutex registryLock;
std::vector<std::weak_ptr<detail::TaskContext>> registry;
// Expired entries are swept when the list reaches this size, which then becomes twice the
// survivors but at least 64: 50 left gives 100, 10 left gives 64.
std::size_t registryCompactAt = 64;

void registerContext(const std::shared_ptr<detail::TaskContext>& context) {
    std::lock_guard guard(registryLock);
    if (registry.size() >= registryCompactAt) {
        std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
        registryCompactAt = std::max<std::size_t>(64, registry.size() * 2);
    }
    registry.push_back(context);
}


// A posted resumption. Dropped unrun, it abandons the task it would have resumed.
struct ResumeJob {
    std::coroutine_handle<> handle;
    std::shared_ptr<detail::TaskContext> context;

    ResumeJob(std::coroutine_handle<> handle, std::shared_ptr<detail::TaskContext> context)
        : handle(handle), context(std::move(context)) {}
    // The moved-from job must lose its handle, or its destructor would abandon a task that is
    // still queued.
    ResumeJob(ResumeJob&& other) noexcept
        : handle(std::exchange(other.handle, nullptr)), context(std::move(other.context)) {}
    ResumeJob& operator=(ResumeJob&&) = delete;
    ~ResumeJob() {
        if (handle && context) context->abandon();
    }
    void operator()() {
        // Cleared before resuming, so the destructor does not abandon a task that did get its run.
        auto resumed = std::exchange(handle, nullptr);
        detail::ContextScope scope(context);
        resumed.resume();
    }
};

} // namespace

bool isCancelled() { return runningContext && runningContext->isCancelled(); }

namespace detail {

void TaskContext::cancel() {
    std::map<std::uint64_t, std::function<void()>> pending;
    {
        std::lock_guard guard(lock);
        // Only the first cancel gets past this and takes the callbacks. They run after the lock is
        // released, so one may call back into this context.
        if (cancelled.exchange(true, std::memory_order_acq_rel)) return;
        pending.swap(callbacks);
    }
    for (auto& [token, callback] : pending) callback();
}

std::uint64_t TaskContext::onCancel(std::function<void()> callback) {
    std::lock_guard guard(lock);
    // After cancellation the callback is neither stored nor run; the 0 tells the caller so.
    if (cancelled.load(std::memory_order_acquire)) return 0;
    const auto token = nextToken++;
    callbacks.emplace(token, std::move(callback));
    return token;
}

void TaskContext::removeOnCancel(std::uint64_t token) {
    // Declared before the guard, so whatever the callback captured is destroyed after the lock is
    // released.
    std::function<void()> removed;
    std::lock_guard guard(lock);
    if (auto it = callbacks.find(token); it != callbacks.end()) {
        removed = std::move(it->second);
        callbacks.erase(it);
    }
}

void TaskContext::setRoot(std::coroutine_handle<> handle) {
    std::lock_guard guard(lock);
    root = handle;
}

void TaskContext::rootFinished() {
    std::lock_guard guard(lock);
    root = nullptr;
}

void TaskContext::abandon() {
    std::coroutine_handle<> frame;
    {
        std::lock_guard guard(lock);
        // Taking the handle under the lock lets one caller at most destroy the frame; destructors
        // in the frame then run unlocked.
        frame = std::exchange(root, nullptr);
    }
    if (frame) frame.destroy();
}

std::shared_ptr<TaskContext> currentContext() { return runningContext; }

ContextScope::ContextScope(std::shared_ptr<TaskContext> context) : previous(std::move(runningContext)) {
    runningContext = std::move(context);
}

ContextScope::~ContextScope() { runningContext = std::move(previous); }

void resumeOn(Executor* executor, std::coroutine_handle<> handle, std::shared_ptr<TaskContext> context) {
    Executor& target = executor ? *executor : backgroundExecutor();
    target.post(ResumeJob(handle, std::move(context)));
}

void reportUncaught(std::exception_ptr error) noexcept {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "runtime: a task ended with an uncaught exception: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "runtime: a task ended with an uncaught non-standard exception\n");
    }
}

void cancelAllTasks() {
    // Strong references keep the contexts alive while their callbacks run outside registryLock,
    // which registerContext also takes.
    std::vector<std::shared_ptr<TaskContext>> live;
    {
        std::lock_guard guard(registryLock);
        for (const auto& weak : registry)
            if (auto context = weak.lock()) live.push_back(std::move(context));
        registry.clear();
    }
    for (const auto& context : live) context->cancel();
}

void startRoot(Executor& executor, std::coroutine_handle<> root, std::shared_ptr<TaskContext> context) {
    registerContext(context);
    // Set before the post, since the executor may run or drop the job at once and abandon needs
    // the root.
    context->setRoot(root);
    executor.post(ResumeJob(root, std::move(context)));
}

} // namespace detail
} // namespace trelis
