#pragma once

// The release notes of one version: a title row with a link to all releases, and below it the
// notes (an HTML fragment) in a locked-down web view that grows with its content from 60 to
// 340 pt. The About pane makes one from the title and the HTML the update wrapper holds. The view
// fetches nothing: page scripts are off, the data store is throw-away, the page carries a content
// security policy that forbids every request, every navigation inside the page is refused, and
// ordinary secure links go to the user's browser.

#include "platform/HTMLView.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <functional>
#include <memory>
#include <string>

namespace trelis {

class ReleaseNotesView {
public:
    static constexpr double width = 380;
    static constexpr double initialContentHeight = 120;
    static constexpr double minimumNotesHeight = 60;
    static constexpr double maximumNotesHeight = 340;
    static constexpr double titleFontSize = 13;
    static inline const std::string allReleasesTitle = "All releases ↗";
    static inline const std::string allReleasesURL = "https://ambrel.app/releases";
    static inline const std::string contentSecurityPolicy =
        "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'";
    // Put in front of the notes: every page this view loads starts with it.
    static const std::string& pagePrefix();

    ReleaseNotesView(std::string title, std::string html);
    ~ReleaseNotesView();
    ReleaseNotesView(const ReleaseNotesView&) = delete;
    ReleaseNotesView& operator=(const ReleaseNotesView&) = delete;

    const std::string& title() const { return titleText; }
    const std::string& html() const { return notesHTML; }
    // Changes the value only: the page shown stays as it was loaded (show a new view instead).
    void setHTML(std::string html) { notesHTML = std::move(html); }

    // The measured height of the page, and the notes area's height held within its bounds.
    double contentHeight() const { return measuredHeight; }
    double notesHeight() const;

    // Makes the web view and loads the page, the first time only.
    void show();
    // The web view once shown.
    HTMLView* webView() const;

    // The title row over the notes, 380 pt wide; the notes are the web view's page, scrolling
    // inside the notes area. The link takes the accent colour of `scheme`.
    View body(ColourScheme scheme) const;
    // Told after the page's height was measured again, so the host lays the notes out anew.
    std::function<void()> onContentHeightChange;

private:
    class NotesWebView;

    std::string titleText;
    std::string notesHTML;
    double measuredHeight = initialContentHeight;
    std::unique_ptr<NotesWebView> notes;
};

} // namespace trelis
