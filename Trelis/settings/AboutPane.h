#pragma once

// The About tab: who the program is, the state of software updates with the one action that fits
// it, the release notes of the installed or the offered version, the intro replayed, links to the
// project with a prefilled problem report, and, when updates can happen at all, their
// preferences. It reads and drives the one update controller and keeps only the open state of the
// notes popover, which a tab change drops. Main thread only.

#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class Displays;
class ReleaseNotesView;
class ViewHost;
class ViewPopover;

namespace AboutLinks {
inline const std::string website = "https://ambrel.app";
inline const std::string repository = "https://github.com/ambrel-app/ambrel";
inline const std::string issues = "https://github.com/ambrel-app/ambrel/issues";
inline const std::string newIssue = "https://github.com/ambrel-app/ambrel/issues/new";
} // namespace AboutLinks

// The versions line of a problem report: "2.4 (240) · macOS 15.4 (24E248)"; "?" for what the
// bundle does not say; the system's "Version " and "Build " words dropped.
std::string problemReportVersions(const std::optional<std::string>& version, const std::optional<std::string>& build,
                                  const std::string& systemVersion);
// Which screens are connected, as a problem report says it.
std::string problemReportDisplays(const Displays& displays);
// The prefilled new-issue form.
std::string problemReportAddress(const std::string& versions, const std::string& displays);
// "yesterday", "5 minutes ago", "in 2 hours": a date relative to now, in words.
std::string relativeDateText(double secondsAgo);

class AboutPane {
public:
    AboutPane(AppState& hub, std::function<void()> redraw);
    ~AboutPane();
    AboutPane(const AboutPane&) = delete;
    AboutPane& operator=(const AboutPane&) = delete;

    // The window showing the pane: the icon's frames update its view there.
    void attach(ViewHost* host) { this->host = host; }
    View body(ColourScheme scheme);
    // The window went to another tab: the popover closes and the pane starts afresh next time.
    void left();

    // Opens the prefilled form in the browser, then shows the log file to attach.
    void reportIssue();
    void setNotesShown(bool shown);
    bool notesShown() const { return notesOpen; }
    // A notes request of the update controller: the installed version's notes open in the popover.
    void handleNotesRequest();

private:
    // The program's icon, its trails moving unless the system asks for less motion; each frame
    // puts the icon as it stands then (`iconFace`) in the window, and nothing else.
    View appIcon();
    View iconFace() const;
    View updateBlock(ColourScheme scheme);
    View updatesCard();
    void showNotesPopover();

    AppState& hub;
    std::function<void()> redraw;
    ViewHost* host = nullptr;
    bool appeared = false;
    double iconSeconds = 0;  // since the icon came on screen
    bool notesOpen = false;
    bool showsInstalledNotes = false;
    ColourScheme scheme = ColourScheme::light;  // of the pane's last drawing, for the notes
    std::unique_ptr<ViewPopover> popover;
    std::unique_ptr<ReleaseNotesView> notes;
    // The pointer is on the notes button: a click there is the button's to toggle, not a click
    // outside the popover that closes it (and the button's toggle would open it again).
    bool onNotesButton = false;
    std::shared_ptr<AboutPane*> self;
};

} // namespace trelis
