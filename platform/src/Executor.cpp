#include "platform/Executor.h"

#include "platform/RunLoop.h"
#include "platform/SerialExecutor.h"
#include "runloop/RunLoopState.h"

namespace trelis {

Executor* Executor::current() { return RunLoop::current(); }

Executor& backgroundExecutor() {
    static SerialExecutor& background = []() -> SerialExecutor& {
        static SerialExecutor executor("trelis.background");
        detail::Scheduler::shared().backgroundLoop.store(&executor.runLoop());
        return executor;
    }();
    return background;
}

} // namespace trelis
