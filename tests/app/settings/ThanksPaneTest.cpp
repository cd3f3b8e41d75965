// The Thanks tab on the started program: the star count fetched from the scripted responder each
// time the tab shows, kept in the defaults, and the last known count when the fetch fails.

#include "app/reveal/RevealFixture.h"

#include "Trelis/settings/AboutPane.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/settings/ThanksPane.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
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

// "Tell a friend" offers the web site to the system's share sheet, beside the chip, in the
// settings window; nothing opens in the browser.
TEST_F(ThanksPaneTest, TellAFriendOffersTheWebSiteOnTheShareSheetBesideTheChip) {
    started();
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(200ms);
    auto chip = driver.find("AXButton", "Tell a friend");
    ASSERT_TRUE(chip);
    const auto opened = services.urlOpener.openedURLs().size();
    driver.press(*chip);
    time.runFor(100ms);
    const auto sheets = services.sharing.shownSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].items, std::vector<std::string>{AboutLinks::website});
    auto* window = SettingsWindowController::shared().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(sheets[0].window, std::optional<WindowNumber>(window->window()));
    // The anchor is the chip, in window points.
    const double top = 982 - window->frame().maxY();
    EXPECT_NEAR(sheets[0].anchor.minX(), chip->frame.minX() - window->frame().minX(), 0.5);
    EXPECT_NEAR(sheets[0].anchor.minY(), chip->frame.minY() - top, 0.5);
    EXPECT_EQ(services.urlOpener.openedURLs().size(), opened);
}

// The X and Instagram chips draw their marks from paths: the X's two strokes reach into the
// icon's corners and cross in its middle; the Instagram mark is a ring round an empty middle with
// a dot at its top right.
TEST_F(ThanksPaneTest, TheSocialChipsDrawTheirMarks) {
    started();
    hub->showSettingsWindow(SettingsTab::thanks);
    time.runFor(200ms);
    auto* window = SettingsWindowController::shared().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(driver.find("AXButton", "@ambrelapp on X"));
    time.runFor(500ms);
    const Bitmap picture = SimCompositor::composeWindow(*desktop, window->window()).value_or(Bitmap{});
    ASSERT_FALSE(picture.isEmpty());
    const double scale = picture.width / window->frame().width();
    const double left = window->frame().minX(), top = 982 - window->frame().maxY();
    // The icon of a chip: 13 pt square, 14 pt in from its left, centred down it.
    const auto icon = [&](std::string_view label) {
        auto chip = driver.find("AXButton", label);
        EXPECT_TRUE(chip) << label;
        return chip ? Rect::make(chip->frame.minX() + 14, chip->frame.midY() - 6.5, 13, 13) : Rect{};
    };
    // Whether the point at fractions of the icon is drawn in the chip's ink: darker than the fill
    // around the icon.
    const auto inked = [&](Rect square, double fx, double fy) {
        const auto at = [&](double x, double y) {
            const auto pixel = picture.pixel(static_cast<int>((x - left) * scale), static_cast<int>((y - top) * scale));
            return pixel[0] + pixel[1] + pixel[2];
        };
        const int fill = at(square.minX() - 3, square.midY());
        return at(square.minX() + fx * square.width(), square.minY() + fy * square.height()) < fill - 60;
    };
    const Rect x = icon("@ambrelapp on X");
    EXPECT_TRUE(inked(x, 0.5, 0.5));
    EXPECT_TRUE(inked(x, 0.15, 0.15));
    EXPECT_TRUE(inked(x, 0.85, 0.85));
    EXPECT_TRUE(inked(x, 0.85, 0.15));
    EXPECT_FALSE(inked(x, 0.5, 0.12));
    EXPECT_FALSE(inked(x, 0.12, 0.5));

    const Rect instagram = icon("@ambrelapp on Instagram");
    EXPECT_TRUE(inked(instagram, 0.5, 0.1));   // the frame's top edge
    EXPECT_TRUE(inked(instagram, 0.1, 0.5));   // its left edge
    EXPECT_TRUE(inked(instagram, 0.5, 0.3));   // the lens's top
    EXPECT_FALSE(inked(instagram, 0.5, 0.5));  // inside the lens
    EXPECT_TRUE(inked(instagram, 0.73, 0.27)); // the dot
    EXPECT_FALSE(inked(instagram, 0.5, 0.2));  // between frame and lens
}

} // namespace
} // namespace trelis::test
