// The log-line kernel for processors with SSE4.2 and PCLMUL: on x86-64 this source is compiled
// for them (-msse4.2 -mpclmul, set in core/CMakeLists.txt), and it runs only where
// `runnableKernels` finds them.

#include <simdjson.h>

#if defined(__x86_64__)
#if !SIMDJSON_CAN_ALWAYS_RUN_WESTMERE
#error "the westmere log-line kernel must be compiled with -msse4.2 -mpclmul"
#endif

#include "core/logs/LogLineKernelBody.h"

namespace trelis::logline {

// Constant-initialised: nothing of this source runs before the kernel is chosen.
constinit const Kernel westmereKernel{"westmere", makeReader, destroyReader, readLine};

} // namespace trelis::logline
#endif
