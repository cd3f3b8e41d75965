#pragma once

#include <cstdint>

// Marks real work outside the runtime as in flight: a child process expected to write, a reply
// expected from another real process over a socket. Production ignores it. Under `VirtualTime`,
// while any `ExternalWork` lives and everything else is idle, the driver waits on the main loop's
// watched descriptors for up to its real-wait limit before it moves virtual time on, so a real
// answer is not overtaken by a virtual time-out. Hold one only while an answer is expected.
// A hold that names the peer process is waited for only while that process may still be working
// towards the answer: once it has slept through a whole real-wait limit without running once (a
// tool that hangs), virtual time moves on without waiting for it again until it runs.
//
//   ExternalWork awaitingReady;              // kept in a field until "ready" arrives or we give up
//   ExternalWork answering(child->pid());    // the child's output is the answer

namespace trelis {

class ExternalWork {
public:
    ExternalWork();
    explicit ExternalWork(std::int32_t peerProcess);
    ~ExternalWork();
    ExternalWork(ExternalWork&& other) noexcept;
    ExternalWork& operator=(ExternalWork&& other) noexcept;
    ExternalWork(const ExternalWork&) = delete;
    ExternalWork& operator=(const ExternalWork&) = delete;

    // Ends the hold early.
    void release();
    bool isHeld() const { return held; }

    // How many holds live now, process-wide.
    static int pending();

private:
    bool held = false;
    std::int32_t peer = 0;
};

} // namespace trelis
