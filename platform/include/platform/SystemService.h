#pragma once

// Where the backend of a system service is installed. The program's entry point picks one for
// each service (the simulated desktop's here; a real system's in a port) before its run loop
// starts, and a test installs its own. A backend outlives its installation. Each service says how
// it answers without one: nothing opens, shows or registers, and callers hear so.
//
//   SimURLOpener urls;                         // installs itself while it lives
//   URLOpener::open("https://example.org");    // reaches `urls`

#include <atomic>

namespace trelis {

template <class Backend> class SystemService {
public:
    static Backend* backend() { return slot().load(std::memory_order_acquire); }
    // Installs `backend` (none: uninstalls) and returns the one it replaces.
    static Backend* install(Backend* backend) { return slot().exchange(backend, std::memory_order_acq_rel); }

private:
    static std::atomic<Backend*>& slot() {
        static std::atomic<Backend*> installed{nullptr};
        return installed;
    }
};

} // namespace trelis
