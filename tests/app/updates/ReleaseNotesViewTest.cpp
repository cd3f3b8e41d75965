#include "Trelis/updates/ReleaseNotesView.h"

#include "Trelis/updates/ReleaseNotesNavigation.h"
#include "sim/SimHTMLView.h"
#include "sim/SimURLOpener.h"
#include "platform/VirtualTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace trelis;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Decision = ReleaseNotesNavigation::Decision;

namespace {

TEST(ReleaseNotesNavigationTest, DecidesEveryKindOfNavigation) {
    struct Case {
        std::optional<std::string> url;
        NavigationType type;
        bool mainFrame;
        Decision expected;
    };
    const auto link = NavigationType::linkActivated;
    const auto other = NavigationType::other;
    const std::vector<Case> cases{
        {std::nullopt, link, true, Decision::cancel()},
        {std::nullopt, other, true, Decision::cancel()},
        {"https://example.org/notes", link, true, Decision::open("https://example.org/notes")},
        {"HTTPS://Example.org", link, false, Decision::open("HTTPS://Example.org")},  // no frame test for links
        {"https://example.org:8443/a?b#c", link, true, Decision::open("https://example.org:8443/a?b#c")},
        {"http://example.org", link, true, Decision::cancel()},
        {"mailto:team@example.org", link, true, Decision::cancel()},
        {"javascript:alert(1)", link, true, Decision::cancel()},
        {"file:///etc/passwd", link, true, Decision::cancel()},
        {"https://user@example.org", link, true, Decision::cancel()},
        {"https://user:secret@example.org", link, true, Decision::cancel()},
        {"https://:secret@example.org", link, true, Decision::cancel()},
        {"https:///path", link, true, Decision::cancel()},
        {"https:example.org", link, true, Decision::cancel()},
        {"https://exa mple.org", link, true, Decision::cancel()},
        {"https:\\\\example.org", link, true, Decision::cancel()},
        {"about:blank", other, true, Decision::allow()},
        {"about:blank", other, false, Decision::cancel()},
        {"about:blank#x", other, true, Decision::cancel()},
        {"https://example.org", other, true, Decision::cancel()},
        {"about:blank", NavigationType::reload, true, Decision::cancel()},
        {"about:blank", NavigationType::formSubmitted, true, Decision::cancel()},
        {"about:blank", NavigationType::backForward, true, Decision::cancel()},
        {"about:blank", NavigationType::formResubmitted, true, Decision::cancel()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReleaseNotesNavigation::decide(c.url, c.type, c.mainFrame), c.expected)
            << c.url.value_or("<none>") << " type " << static_cast<int>(c.type) << " main " << c.mainFrame;
    }
}

class ReleaseNotesViewTest : public ::testing::Test {
protected:
    // The web view a notes view shows, as the simulated desktop made it.
    static SimHTMLView* web(const ReleaseNotesView& view) { return dynamic_cast<SimHTMLView*>(view.webView()); }

    VirtualTime time;
    SimURLOpener urls;
    SimHTMLViews webViews;
};

TEST_F(ReleaseNotesViewTest, TheWebViewIsLockedDownAndLoadsOnlyTheGivenPage) {
    ReleaseNotesView view("What's new in 2.1", "<p>Faster.</p>");
    EXPECT_EQ(view.webView(), nullptr);
    view.show();
    auto* web = ReleaseNotesViewTest::web(view);
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->configuration().pageScriptsEnabled);
    EXPECT_FALSE(web->configuration().persistentDataStore);
    EXPECT_FALSE(web->drawsBackground);
    EXPECT_EQ(web->width(), 380);
    EXPECT_EQ(web->loads(), 1);
    EXPECT_EQ(web->document(),
              "<!DOCTYPE html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
              "style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'\"></head>\n"
              "<p>Faster.</p>");
    EXPECT_THAT(web->allowedNavigations(), ElementsAre("about:blank"));
    EXPECT_EQ(view.title(), "What's new in 2.1");
}

TEST_F(ReleaseNotesViewTest, ScriptsAndRemoteResourcesNeverLoad) {
    ReleaseNotesView view("2.1",
                          "<p>Notes</p><img src=\"https://tracker.example/pixel.png\">"
                          "<img src='data:image/png;base64,iVBORw0KGgo='>"
                          "<script>document.title='x'</script><script src=\"https://cdn.example/x.js\"></script>"
                          "<link rel=\"stylesheet\" href=\"https://cdn.example/s.css\">"
                          "<iframe src=\"https://example.org/frame\"></iframe>");
    view.show();
    auto* web = ReleaseNotesViewTest::web(view);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->pageScriptsRun(), 0);
    // Only the embedded picture is taken; nothing leaves the view.
    EXPECT_THAT(web->requestedResources(), ElementsAre("data:image/png;base64,iVBORw0KGgo="));
    EXPECT_THAT(web->blockedResources(),
                UnorderedElementsAre("https://tracker.example/pixel.png", "https://cdn.example/x.js",
                                     "https://cdn.example/s.css", "https://example.org/frame"));
}

TEST_F(ReleaseNotesViewTest, OnlyOrdinarySecureLinksOpenOutsideAndThePageStays) {
    ReleaseNotesView view("2.1", "<a href=\"https://example.org\">more</a>");
    view.show();
    auto* web = ReleaseNotesViewTest::web(view);
    for (const char* url : {"http://example.org", "mailto:a@example.org", "javascript:alert(1)",
                            "https://user:pw@example.org", "https://example.org/changes"}) {
        web->clickLink(url);
    }
    EXPECT_EQ(urls.openedURLs(), std::vector<std::string>{"https://example.org/changes"});
    // Every click was cancelled inside the page: it still shows the notes it loaded.
    EXPECT_EQ(web->cancelledNavigations().size(), 5u);
    EXPECT_EQ(web->loads(), 1);
    EXPECT_THAT(web->allowedNavigations(), ElementsAre("about:blank"));
}

TEST_F(ReleaseNotesViewTest, AReloadingPageAndAFormAreRefused) {
    ReleaseNotesView view("2.1",
                          "<meta http-equiv=\"refresh\" content=\"0; url=https://evil.example/\">"
                          "<form action=\"https://evil.example/post\"><input name=q></form>");
    view.show();
    auto* web = ReleaseNotesViewTest::web(view);
    web->navigate({"https://evil.example/post", NavigationType::formSubmitted, true});
    web->navigate({"about:blank", NavigationType::reload, true});
    web->navigate({"about:blank", NavigationType::other, false});  // a sub-frame
    EXPECT_THAT(web->allowedNavigations(), ElementsAre("about:blank"));
    EXPECT_THAT(web->cancelledNavigations(),
                ElementsAre("https://evil.example/", "https://evil.example/post", "about:blank", "about:blank"));
    EXPECT_THAT(urls.openedURLs(), IsEmpty());
    EXPECT_EQ(web->loads(), 1);
}

TEST_F(ReleaseNotesViewTest, TheNotesAreaGrowsWithTheContentWithinItsBounds) {
    ReleaseNotesView unshown("2.1", "<p>x</p>");
    EXPECT_EQ(unshown.contentHeight(), 120);
    EXPECT_EQ(unshown.notesHeight(), 120);

    ReleaseNotesView shortNotes("2.1", "<p>One line.</p>");
    shortNotes.show();
    EXPECT_LT(shortNotes.contentHeight(), 60);
    EXPECT_EQ(shortNotes.notesHeight(), 60);

    std::string many;
    for (int i = 0; i < 40; ++i) many += "<li>Fixed a thing that was broken before.</li>";
    ReleaseNotesView longNotes("2.1", "<ul>" + many + "</ul>");
    longNotes.show();
    EXPECT_GT(longNotes.contentHeight(), 340);
    EXPECT_EQ(longNotes.notesHeight(), 340);
    EXPECT_EQ(web(longNotes)->height(), 340);

    ReleaseNotesView middle("2.1", "<p>a</p><p>b</p><p>c</p><p>d</p><p>e</p>");
    middle.show();
    EXPECT_GT(middle.notesHeight(), 60);
    EXPECT_LT(middle.notesHeight(), 340);
}

TEST_F(ReleaseNotesViewTest, NewHTMLDoesNotReloadAShownView) {
    ReleaseNotesView view("2.1", "<p>old</p>");
    view.show();
    view.setHTML("<p>new</p>");
    view.show();
    EXPECT_EQ(web(view)->loads(), 1);
    EXPECT_THAT(web(view)->document(), ::testing::EndsWith("<p>old</p>"));
}

TEST_F(ReleaseNotesViewTest, BrokenMarkupFromTheFeedIsShownWithoutHarm) {
    for (const char* notes : {"<", "<img src=", "<img src='https://x.example/a", "<!--", "<!-- <script>", "<script>",
                              "<script src=", "<meta http-equiv=refresh content>", "<meta http-equiv=\"refresh\">",
                              "<<>>", "<a =b>", "</", "<p", "<img src=\"\">", "<link rel=stylesheet>",
                              "<iframe src=//x.example>", "\xff\xfe<p>\xc3</p>"}) {
        SCOPED_TRACE(notes);
        ReleaseNotesView view("2.1", notes);
        view.show();
        auto* web = ReleaseNotesViewTest::web(view);
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->pageScriptsRun(), 0);
        for (const auto& url : web->requestedResources()) EXPECT_TRUE(url.starts_with("data:")) << url;
        EXPECT_GE(view.notesHeight(), 60);
        EXPECT_LE(view.notesHeight(), 340);
        EXPECT_THAT(urls.openedURLs(), IsEmpty());
    }
}

} // namespace
