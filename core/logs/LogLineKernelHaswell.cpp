// The log-line kernel for processors with AVX2, BMI, PCLMUL and LZCNT: on x86-64 this source is compiled
// for them (-mavx2 -mbmi -mpclmul -mlzcnt, set in core/CMakeLists.txt), and it runs only where
// `runnableKernels` finds them.

#include <simdjson.h>

#if defined(__x86_64__)
#if !SIMDJSON_CAN_ALWAYS_RUN_HASWELL
#error "the haswell log-line kernel must be compiled with -mavx2 -mbmi -mpclmul -mlzcnt"
#endif

#include "core/logs/LogLineKernelBody.h"

namespace trelis::logline {

// Constant-initialised: nothing of this source runs before the kernel is chosen.
constinit const Kernel haswellKernel{"haswell", makeReader, destroyReader, readLine};

} // namespace trelis::logline
#endif
