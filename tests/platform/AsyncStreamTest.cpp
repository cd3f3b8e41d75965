/*
 * Checks that AsyncStream delivers values in order, from one or many threads, and how finishing
 * and cancelling end a reader. Copies of a stream share one channel: the tests keep one, capture
 * another in the consumer's coroutine, and what is yielded on the first is read from the second.
 * Virtual time drives the run loop, so a spawned consumer advances when the test runs it.
 */
#include "platform/AsyncStream.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

// Reads until next() gives an empty optional, which is how both a finished stream and a cancelled
// wait appear to the reader.
Task<std::vector<int>> collect(AsyncStream<int> stream) {
    std::vector<int> seen;
    while (auto value = co_await stream.next()) seen.push_back(*value);
    co_return seen;
}

TEST(AsyncStreamTest, DeliversInOrderThenEndsAfterFinish) {
    VirtualTime time;
    AsyncStream<int> stream;
    stream.yield(1);   // buffered before anyone reads
    auto consumer = spawn(RunLoop::main(), [stream] { return collect(stream); });
    time.runUntilIdle();
    stream.yield(2);
    stream.yield(3);
    stream.finish();
    EXPECT_FALSE(stream.yield(4));   // after finish: dropped
    std::vector<int> seen;
    // Awaits the consumer's result from a second coroutine, as the test body itself cannot
    // co_await.
    auto reader = spawn(RunLoop::main(), [&]() -> Task<void> { seen = co_await consumer; });
    time.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(AsyncStreamTest, ProducersOnManyThreadsLoseNothing) {
    VirtualTime time;
    AsyncStream<int> stream;
    std::vector<int> seen;
    auto consumer = spawn(RunLoop::main(), [&, stream]() -> Task<void> { seen = co_await collect(stream); });
    constexpr int threads = 4;
    constexpr int perThread = 1000;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([stream, t] {
            // The value names its producer: thread 2 at step 5 yields 2005, and 2005 / 1000 gives
            // 2 back.
            for (int i = 0; i < perThread; ++i) stream.yield(t * perThread + i);
        });
    time.runUntilIdle();
    // Joined before finish(), because a value yielded after it would be dropped and the count
    // would fall short.
    for (auto& producer : producers) producer.join();
    stream.finish();
    ASSERT_TRUE(time.runUntil([&] { return consumer.isDone(); }, 1s));
    ASSERT_EQ(seen.size(), size_t(threads * perThread));
    // Each producer's values arrive in the order it yielded them.
    std::vector<int> last(threads, -1);
    for (int value : seen) {
        const int t = value / perThread;
        // Strictly greater, so a value delivered twice fails as well as one out of order.
        EXPECT_GT(value, last[size_t(t)]);
        last[size_t(t)] = value;
    }
}

TEST(AsyncStreamTest, CancellingTheConsumerEndsItsWait) {
    VirtualTime time;
    AsyncStream<std::string> stream;
    std::vector<std::optional<std::string>> results;
    auto consumer = spawn(RunLoop::main(), [&, stream]() -> Task<void> {
        results.push_back(co_await stream.next());
        results.push_back(co_await stream.next());
    });
    // Lets the consumer reach its first next(), so that the cancel interrupts a real wait.
    time.runUntilIdle();
    consumer.cancel();
    time.runUntilIdle();
    EXPECT_TRUE(consumer.isDone());
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    // The stream itself is still open for a later reader.
    EXPECT_FALSE(stream.isFinished());
}

TEST(AsyncStreamTest, ConsumerOnAnExecutorResumesThere) {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    AsyncStream<std::unique_ptr<int>> stream;   // move-only values pass through
    std::vector<int> seen;
    std::vector<bool> onEngine;
    auto consumer = spawn(engine, [&, stream]() -> Task<void> {
        while (auto value = co_await stream.next()) {
            seen.push_back(**value);
            onEngine.push_back(engine.isCurrent());
        }
    });
    // Yielded from the main loop while the reader lives on the engine, so the check of isCurrent()
    // shows where it resumes.
    RunLoop::main().postAfter(1s, [stream] { stream.yield(std::make_unique<int>(5)); });
    RunLoop::main().postAfter(2s, [stream] { stream.finish(); });
    EXPECT_TRUE(time.runUntil([&] { return consumer.isDone(); }, 1min));
    EXPECT_EQ(seen, (std::vector<int>{5}));
    EXPECT_EQ(onEngine, (std::vector<bool>{true}));
}

} // namespace
} // namespace trelis
