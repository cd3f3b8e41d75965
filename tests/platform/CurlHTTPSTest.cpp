// The machine's own URL loader, without the network: what it refuses before any connection, and
// how its answers come back.

#include "platform/CurlHTTPS.h"

#include "platform/RunLoop.h"
#include "platform/SystemService.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

// Only https is fetched: every other address fails at once, on the main loop, never inside the call.
TEST(CurlHTTPS, AddressesThatAreNotHTTPSFailOnTheMainLoop) {
    VirtualTime time;
    CurlHTTPS loader("AmbrelTest/1");
    for (const std::string url : {"http://example.invalid/repo", "file:///etc/passwd", "ftp://example.invalid/x",
                                  "https://", "HTTP://example.invalid/", "example.invalid"}) {
        SCOPED_TRACE(url);
        bool called = false;
        std::optional<std::string> body = "unset";
        auto handle = HTTPSClient::get({url, {}, 60s}, [&](std::optional<std::string> answer) {
            EXPECT_TRUE(RunLoop::isMainThread());
            called = true;
            body = std::move(answer);
        });
        EXPECT_FALSE(called);
        ASSERT_TRUE(time.runUntil([&] { return called; }, 1s));
        EXPECT_EQ(body, std::nullopt);
    }
}

// A request dropped before its answer came never hears it.
TEST(CurlHTTPS, ACancelledRequestsCompletionNeverRuns) {
    VirtualTime time;
    CurlHTTPS loader("AmbrelTest/1");
    bool called = false;
    auto handle = HTTPSClient::get({"http://example.invalid/", {}, 60s}, [&](std::optional<std::string>) { called = true; });
    handle.reset();
    time.runFor(1s);
    EXPECT_FALSE(called);
}

// While it lives it is the loader; when it goes, the one before it is back.
TEST(CurlHTTPS, IsTheLoaderWhileItLives) {
    VirtualTime time;
    bool called = false;
    {
        CurlHTTPS loader("AmbrelTest/1");
        EXPECT_EQ(SystemService<HTTPSClient::Backend>::backend(), &loader);
    }
    EXPECT_EQ(SystemService<HTTPSClient::Backend>::backend(), nullptr);
    auto handle = HTTPSClient::get({"https://example.invalid/", {}, 60s}, [&](std::optional<std::string> body) {
        called = true;
        EXPECT_EQ(body, std::nullopt);
    });
    time.runUntilIdle();
    EXPECT_TRUE(called);
}

} // namespace
} // namespace trelis
