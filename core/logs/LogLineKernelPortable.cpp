// The log-line kernel compiled for the build's own target, and the choice among the kernels.

#include <simdjson.h>

#include "core/logs/LogLineKernelBody.h"

namespace trelis::logline {

std::size_t readerPadding() { return simdjson::SIMDJSON_PADDING; }

constinit const Kernel portableKernel{SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION), makeReader, destroyReader,
                                      readLine};

const std::vector<const Kernel*>& runnableKernels() {
    static const std::vector<const Kernel*> kernels = [] {
        std::vector<const Kernel*> runnable;
#if defined(__x86_64__)
        // The library's kernels rank icelake over haswell over westmere; each runs the ones below it.
        const std::string_view active = simdjson::get_active_implementation()->name();
        const bool haswell = active == "icelake" || active == "haswell";
        if (haswell) runnable.push_back(&haswellKernel);
        if (haswell || active == "westmere") runnable.push_back(&westmereKernel);
#endif
        runnable.push_back(&portableKernel);
        return runnable;
    }();
    return kernels;
}

} // namespace trelis::logline
