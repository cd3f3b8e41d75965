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

extern "C" void forwardSignal(int signo) {
    const int savedErrno = errno;
    for (auto& slot : signalSlots) {
        if (slot.signo.load(std::memory_order_relaxed) != signo) continue;
        const int fd = slot.writeFd.load(std::memory_order_relaxed);
        if (fd < 0) continue;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// A job that a closed loop turned away: destroyed on the background executor, never inside the
// poster (which may be a coroutine in the middle of suspending).

} // namespace

RunLoop::Source RunLoop::onSignal(int signo, std::function<void()> handler) {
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
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(signo, &action, &previous) != 0) {
            ::close(readFd);
            ::close(writeFd);
            return {};
        }
    }
    slot->writeFd.store(writeFd);
    slot->signo.store(signo);

    auto source = watchReadable(readFd, [readFd, handler = std::move(handler)] {
        char buffer[64];
        bool received = false;
        while (::read(readFd, buffer, sizeof buffer) > 0) received = true;
        if (received) handler();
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
