#pragma once

// The screen streams that are open: each one-frame capture counts its stream from before it opens
// until its stop completes, so that quitting can close the count and wait, briefly, for the last
// streams to stop. It also owns the serial queue every stream delivers its frames on. Main thread,
// except the queue's own jobs.
//
// The hub makes one per run and keeps it alive for the run (through its `closeCapturesAndWait`);
// captures reach it weakly, and every capture under way holds it until its stream has stopped.

#include "platform/Executor.h"
#include "platform/SerialExecutor.h"
#include "platform/Task.h"

#include <memory>

namespace trelis {

class OpenCaptures {
public:
    OpenCaptures() = default;
    OpenCaptures(const OpenCaptures&) = delete;
    OpenCaptures& operator=(const OpenCaptures&) = delete;

    // Streams opened and not yet stopped.
    int count = 0;
    // Set once at quit; no stream opens afterwards.
    bool closed = false;

    // "app.vesk9.Trelis.ghost.capture", made on first use.
    Executor& captureQueue();

    // Closes the count and waits until no stream is open or `seconds` have passed; true when
    // none is open. May be called again: it only waits.
    Task<bool> closeAndWait(double seconds);

private:
    std::unique_ptr<SerialExecutor> queue;
};

} // namespace trelis
