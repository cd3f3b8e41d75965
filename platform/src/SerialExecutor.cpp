/*
 * Runs one RunLoop on its own thread; destruction stops the loop and joins first, so the thread's
 * raw pointer stays valid.
 */
#include "platform/SerialExecutor.h"

#include <pthread.h>

namespace trelis {

SerialExecutor::SerialExecutor(std::string name) : loop(std::make_unique<RunLoop>(std::move(name))) {
    thread = std::thread([runLoop = loop.get()] {
        ::pthread_setname_np(::pthread_self(), runLoop->name().substr(0, 15).c_str());
        runLoop->run();
    });
}

SerialExecutor::~SerialExecutor() {
    loop->stop();
    if (thread.joinable()) thread.join();
}

} // namespace trelis
