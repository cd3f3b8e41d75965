#pragma once

// The count of one-frame capture streams that are open. Quitting closes it and waits a moment for
// the open ones, so the program does not end while a stream still runs. Main thread only.

#include "platform/Task.h"

namespace trelis {

class OpenCaptures {
public:
    static OpenCaptures& shared();

    long count = 0;
    bool closed = false;

    // Closes the count (no stream opens afterwards) and waits until none is open or `seconds`
    // have passed; true when none is open.
    Task<bool> closeAndWait(double seconds);
};

} // namespace trelis
