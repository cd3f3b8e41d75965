// Process signals as loop sources: the handler only writes a byte to a pipe, which the loop reads
// like any other descriptor and answers with the registered handler as a normal job.

#include "platform/RunLoop.h"

#include "RunLoopState.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace trelis {

namespace {

constexpr int signalSlotCount = 32;
struct SignalSlot {
    std::atomic<int> signo{0};
    std::atomic<int> writeFd{-1};
};
SignalSlot signalSlots[signalSlotCount];
std::mutex signalLock;

// Each signal is one four-byte record: the sender's process number, 0 when the kernel names none.
// A pipe write of this size is atomic, so records never mix.
extern "C" void forwardSignal(int signo, siginfo_t* info, void*) {
    const int savedErrno = errno;
    const std::int32_t sender = info && (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) ? info->si_pid : 0;
    for (auto& slot : signalSlots) {
        if (slot.signo.load(std::memory_order_relaxed) != signo) continue;
        const int fd = slot.writeFd.load(std::memory_order_relaxed);
        if (fd < 0) continue;
        [[maybe_unused]] auto written = ::write(fd, &sender, sizeof sender);
    }
    errno = savedErrno;
}

// A job that a closed loop turned away: destroyed on the background executor, never inside the
// poster (which may be a coroutine in the middle of suspending).

} // namespace

RunLoop::Source RunLoop::onSignal(int signo, std::function<void()> handler) {
    if (!handler) return {};
    return onSignalWithSender(signo, [handler = std::move(handler)](std::optional<std::int32_t>) { handler(); });
}

RunLoop::Source RunLoop::onSignalWithSender(int signo, std::function<void(std::optional<std::int32_t>)> handler) {
    if (!handler || signo <= 0 || signo >= NSIG || signo == SIGKILL || signo == SIGSTOP) return {};
    std::lock_guard registration(signalLock);
    SignalSlot* slot = nullptr;
    for (auto& candidate : signalSlots)
        if (candidate.signo.load() == 0) {
            slot = &candidate;
            break;
        }
    if (!slot) return {};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return {};
    const int readFd = pipeFds[0];
    const int writeFd = pipeFds[1];

    bool installed = false;
    for (auto& other : signalSlots)
        if (other.signo.load() == signo) installed = true;
    struct sigaction previous {};
    if (!installed) {
        struct sigaction action {};
        action.sa_sigaction = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        if (::sigaction(signo, &action, &previous) != 0) {
            ::close(readFd);
            ::close(writeFd);
            return {};
        }
    }
    slot->writeFd.store(writeFd);
    slot->signo.store(signo);

    auto source = watchReadable(readFd, [readFd, handler = std::move(handler)] {
        std::int32_t records[16];
        std::optional<std::optional<std::int32_t>> latest;
        ssize_t got;
        while ((got = ::read(readFd, records, sizeof records)) > 0) {
            const auto count = static_cast<std::size_t>(got) / sizeof records[0];
            if (count == 0) continue;
            const std::int32_t sender = records[count - 1];
            latest = sender > 0 ? std::optional<std::int32_t>(sender) : std::nullopt;
        }
        // Signals that arrived together are one request, from the last sender.
        if (latest) handler(*latest);
    });
    if (!source.isValid()) {
        slot->signo.store(0);
        slot->writeFd.store(-1);
        ::close(readFd);
        ::close(writeFd);
        return {};
    }
    std::lock_guard guard(state->lock);
    state->onSourceRemoved.emplace(source.id, [slot, signo, readFd, writeFd] {
        std::lock_guard registration(signalLock);
        slot->signo.store(0);
        slot->writeFd.store(-1);
        ::close(writeFd);
        ::close(readFd);
        bool stillWatched = false;
        for (auto& other : signalSlots)
            if (other.signo.load() == signo) stillWatched = true;
        if (!stillWatched) ::signal(signo, SIG_DFL);
    });
    return source;
}

} // namespace trelis
