/*
 * Shows the notes in a web view and keeps the area's height in step with the page. Showing creates
 * the view and loads the page; when loading ends, a script measures the page, the result goes into
 * the owner's height field, and the host is told to lay out again. The body then reads that field,
 * held within its bounds.
 */
#include "Trelis/updates/ReleaseNotesView.h"

#include "Trelis/settings/AccentStore.h"
#include "Trelis/updates/ReleaseNotesNavigation.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <algorithm>

namespace trelis {

namespace {
// Rounded up so that a fraction of a point is not cut off: 211.2 becomes 212.
constexpr const char* measureScript = "Math.ceil(document.body.getBoundingClientRect().height)";
} // namespace

// The hosted web view and its navigation delegate (the coordinator, which shares the notes
// view's height).
class ReleaseNotesView::NotesWebView {
public:
    NotesWebView(std::unique_ptr<HTMLView> webView, const std::string& html, double* contentHeight,
                 std::function<void()> measured)
        : view(std::move(webView)), contentHeight(contentHeight), measured(std::move(measured)) {
        view->drawsBackground = false;
        // Each case answers the web view exactly once. A link meant for the browser is cancelled
        // here as well, so the notes stay on screen.
        view->setNavigationDecider([](const NavigationAction& action, std::function<void(NavigationPolicy)> decide) {
            RunLoop::assertMainThread();
            const auto decision = ReleaseNotesNavigation::decide(action.url, action.type, action.targetsMainFrame);
            switch (decision.kind) {
            case ReleaseNotesNavigation::Decision::Kind::open:
                URLOpener::open(decision.url);
                decide(NavigationPolicy::cancel);
                break;
            case ReleaseNotesNavigation::Decision::Kind::allow:
                decide(NavigationPolicy::allow);
                break;
            case ReleaseNotesNavigation::Decision::Kind::cancel:
                decide(NavigationPolicy::cancel);
                break;
            }
        });
        // Both handlers are set before the load starts, so its first navigation and its end reach
        // them.
        view->setDidFinishNavigation([this] { measure(); });
        view->loadHTMLString(pagePrefix() + html, std::nullopt);
    }

    const std::unique_ptr<HTMLView> view;

private:
    void measure() {
        view->evaluateJavaScript(measureScript, [this](std::expected<double, std::string> height) {
            // Only NaN differs from itself. It has to be stopped here, because clamp would hand it
            // through; after a failed measurement the last height stays.
            if (!height || !(*height == *height)) return;
            *contentHeight = *height;
            // The owner gets the raw height and the web view the bounded one: a page of 500 is
            // stored as 500 and shown at 340, one of 20 is shown at 60.
            view->setHeight(std::clamp(*height, minimumNotesHeight, maximumNotesHeight));
            if (measured) measured();
        });
    }

    // Points at the owner's measuredHeight. The owner holds this object and cannot be copied, so
    // the field outlives the pointer's use.
    double* contentHeight;
    std::function<void()> measured;
};

const std::string& ReleaseNotesView::pagePrefix() {
    // The policy stands ahead of the notes, so it is in force before their markup is parsed.
    static const std::string prefix = "<!DOCTYPE html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                      contentSecurityPolicy + "\"></head>\n";
    return prefix;
}

ReleaseNotesView::ReleaseNotesView(std::string title, std::string html)
    : titleText(std::move(title)), notesHTML(std::move(html)) {}

// Defined here because the unique_ptr needs the complete NotesWebView to delete it, and the header
// only declares that class.
ReleaseNotesView::~ReleaseNotesView() = default;

double ReleaseNotesView::notesHeight() const {
    // Until the first measurement this gives the initial 120.
    return std::clamp(measuredHeight, minimumNotesHeight, maximumNotesHeight);
}

void ReleaseNotesView::show() {
    RunLoop::assertMainThread();
    // Guards against a second load. If no web view could be made, notes stays null and a later
    // call tries again.
    if (notes) return;
    auto view = HTMLView::make(HTMLViewConfiguration{.pageScriptsEnabled = false, .persistentDataStore = false},
                               width, initialContentHeight);
    if (!view) return;  // no web views on this system
    // The callback is looked up when a measurement arrives, so the host may set it after showing.
    notes = std::make_unique<NotesWebView>(std::move(view), notesHTML, &measuredHeight, [this] {
        if (onContentHeightChange) onContentHeightChange();
    });
}

HTMLView* ReleaseNotesView::webView() const { return notes ? notes->view.get() : nullptr; }

View ReleaseNotesView::body(ColourScheme scheme) const {
    RunLoop::assertMainThread();
    auto titleRow = Views::hStack({Views::text(titleText).font(Font::of(titleFontSize, FontWeight::semibold)),
                                   Views::spacer(),
                                   Views::link(allReleasesTitle, allReleasesURL, [](const std::string& url) { URLOpener::open(url); })
                                       .font(Font{10})
                                       .accentColour(AccentStore::shared().accent(scheme))},
                                  VerticalAlignment::firstTextBaseline)
                        .padding({14, 16, 0, 16});
    // The page scrolls inside the notes area once it is taller than the area may grow.
    View page = notes ? notes->view->renderedPage() : View();
    // Before the notes are shown the page is an empty view, but the area already takes its height.
    View notesArea = Views::scrollView(page).frame({.width = width, .height = notesHeight(), .alignment = Alignment::topLeading});
    return Views::vStack({titleRow, notesArea}, HorizontalAlignment::leading, 0).frame({.width = width});
}

} // namespace trelis
