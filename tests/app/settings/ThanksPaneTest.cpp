// The Thanks tab on the started program: the star count fetched from the scripted responder each
// time the tab shows, kept in the defaults, and the last known count when the fetch fails.

#include "app/reveal/RevealFixture.h"

#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/settings/ThanksPane.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimHTTPS.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

TEST(ThanksPaneStars, OnlyAnIntegerMemberOfAnObjectIsACount) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {R"({"stargazers_count": 1234, "name": "ambrel"})", 1234},
        {R"({"stargazers_count": 0})", 0},
        {R"({"message": "API rate limit exceeded"})", std::nullopt},
        {R"({"stargazers_count": "12"})", std::nullopt},
        {R"({"stargazers_count": 1.5})", std::nullopt},
        {R"({"stargazers_count": 18446744073709551615})", std::nullopt},
        {R"([{"stargazers_count": 3}])", std::nullopt},
        {"<html>Service unavailable</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, count] : cases) EXPECT_EQ(starCount(body), count) << body;
}

class ThanksPaneTest : public RevealFixture {
protected:
    ThanksPaneTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }

    bool shows(std::string_view text) {
        for (auto& view : driver.all())
            if (view.label == text) return true;
        return false;
    }
    bool showsAnyCount() {
        for (auto& view : driver.all())
            if (view.label.ends_with(" stars")) return true;
        return false;
    }
    std::optional<std::int64_t> cached() { return hub->environment().defaults->integer(starsKey); }

    ViewDriver driver;
    SimHTTPS network;
};

TEST_F(ThanksPaneTest, EachShowingFetchesTheCountAndAFailedFetchKeepsTheLastOne) {
    started();
    // Offline on the first showing: the chip without a count, nothing stored.
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(200ms);
    EXPECT_TRUE(driver.find("AXButton", "Star on GitHub"));
    EXPECT_FALSE(showsAnyCount());
    EXPECT_FALSE(cached());
    ASSERT_EQ(network.requests().size(), 1u);
    EXPECT_EQ(network.requests()[0].url, ThanksLinks::repositoryResource);
    EXPECT_EQ(network.requests()[0].headers.at("Accept"), "application/vnd.github+json");
    EXPECT_EQ(network.requests()[0].timeout, 60s);

    // Back to the tab with the network up: one new request, the count shown and kept.
    network.setResponder([](const HTTPSClient::Request&) { return std::string(R"({"stargazers_count": 0})"); });
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(100ms);
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(200ms);
    EXPECT_EQ(network.requests().size(), 2u);
    EXPECT_TRUE(shows("0 stars"));
    EXPECT_EQ(cached(), std::optional<std::int64_t>(0));

    // An error object leaves the count and the cache as they were.
    network.setResponder([](const HTTPSClient::Request&) { return std::string(R"({"message": "Not Found"})"); });
    SettingsWindowController::shared().window()->close();
    time.runFor(100ms);
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(200ms);
    EXPECT_EQ(network.requests().size(), 3u);
    EXPECT_TRUE(shows("0 stars"));
    EXPECT_EQ(cached(), std::optional<std::int64_t>(0));
}

TEST_F(ThanksPaneTest, LeavingTheTabCancelsTheFetch) {
    started();
    network.setResponder([](const HTTPSClient::Request&) { return std::string(R"({"stargazers_count": 77})"); }, 2s);
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(100ms);
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(3s);
    EXPECT_FALSE(cached());
}

} // namespace
} // namespace trelis::test
