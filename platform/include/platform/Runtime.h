#pragma once

// The runtime: what the platform's run loop and dispatch queues are to the program.
//
//   int main() {
//       auto quit = RunLoop::main().onSignal(SIGTERM, [] { RunLoop::main().stop(); });
//       SerialExecutor engineQueue{"trelis.engine"};            // an actor's executor
//       AsyncStream<Event> events;
//       auto loop = spawn(RunLoop::main(), [&]() -> Task<void> {  // a main-thread task
//           while (auto event = co_await events.next()) handle(*event);
//       });
//       auto rehide = RunLoop::main().addTimer(750ms, [] { conceal(); });
//       RunLoop::main().run();
//   }
//
//   Task<Snapshot> Engine::refresh() {
//       co_await on(engineQueue);                // runs on the actor from here on
//       if (!co_await sleepFor(60ms)) co_return {};   // cancelled while asleep
//       co_return read();                        // the caller resumes on its own executor
//   }
//
// Tests create a `VirtualTime` first: every clock, timer and sleep then follows a virtual clock
// that jumps to the next deadline whenever everything is idle (see VirtualTime.h).
//
// Why a task type of our own rather than Asio's coroutines: virtual time needs to know, for every
// executor, whether a job is queued or running and which deadline comes next, and to move one
// clock for all of them at once. Asio's io_context hides its queues and timer heaps, ties
// timers to one clock type per timer and cannot report "idle" without racing, so a deterministic
// jump to the next deadline would mean wrapping every timer and post anyway. Our own loop,
// executors and a small lazy `Task` give that directly in a few hundred lines, with cancellation
// shaped the way the program uses it (owner handles, sleeps that report cancellation). Asio can
// still serve sockets and pipes: their descriptors join a loop through `watchReadable`.

#include "platform/AsyncStream.h"
#include "platform/Clock.h"
#include "platform/Executor.h"
#include "platform/ExternalWork.h"
#include "platform/RunLoop.h"
#include "platform/SerialExecutor.h"
#include "platform/Sleep.h"
#include "platform/Task.h"
