/*
 * Builds the About tab from the update controller's state and the bundle's strings, and runs the
 * actions behind its buttons. body is the entry: each drawing stores the colour scheme, takes up a
 * pending notes request and assembles the column, and the first drawing of each visit also asks
 * for a fresh update status. setNotesShown is the one switch for the notes popover, which hangs on
 * the button that updateBlock draws. Posted pane work, popover callbacks and the icon's animation
 * reach the pane through a weak reference to `self`, so they have no effect once the pane is
 * destroyed.
 */
#include "Trelis/settings/AboutPane.h"

#include "Trelis/AppState.h"
#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/AnimatedAppIcon.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/updates/ReleaseNotesView.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/TrelisLog.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/FileViewer.h"
#include "platform/MainBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"
#include "platform/view/ViewHost.h"
#include "platform/text/TextFormat.h"
#include "platform/view/ViewPopover.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

namespace trelis {

namespace {

using namespace std::chrono_literals;
using Status = UpdateController::UpdateStatus;

constexpr std::uint32_t green = 0xFF34C759;
// Names the notes button in updateBlock and is the anchor handed to the popover's show call; both
// must use the same text.
const std::string notesAnchor = "about.notes";
// appIcon gives the icon this id, and each animation frame replaces the view that carries it.
const std::string iconID = "about.icon";
const std::string builtInCopyright = "© Ambrel's maker. All rights reserved.";

ViewColour role(ViewColour::Role r) { return ViewColour::of(r); }

// The search resumes where the cut was made, so text that moves up into the gap is examined too.
// `part` must not be empty, since an empty match would be found at the same place forever.
void eraseAll(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// A query value with everything but the unreserved characters escaped.
std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned so that bytes above 0x7F still give table indexes from 0 to 15. A
    // multi-byte character is escaped byte by byte: the middle dot, C2 B7 in UTF-8, becomes
    // "%C2%B7".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

// A system text of "Version 15.4 (Build 24E248)" loses both words and ends up as "15.4 (24E248)".
std::string problemReportVersions(const std::optional<std::string>& version, const std::optional<std::string>& build,
                                  const std::string& systemVersion) {
    std::string system = systemVersion;
    eraseAll(system, "Version ");
    eraseAll(system, "Build ");
    return version.value_or("?") + " (" + build.value_or("?") + ") · macOS " + system;
}

std::string problemReportDisplays(const Displays& displays) {
    bool anyBuiltin = false, anyExternal = false;
    for (const auto& screen : displays.screens()) {
        // A screen without a number counts as external. With no screens at all neither flag is
        // set, and the first test after the loop answers "Built-in display only".
        if (screen.screenNumber && displays.isBuiltin(*screen.screenNumber))
            anyBuiltin = true;
        else
            anyExternal = true;
    }
    if (!anyExternal) return "Built-in display only";
    if (!anyBuiltin) return "External display(s)";
    return "Mixed, built-in plus external";
}

// Both values are escaped because they hold spaces, parentheses and a middle dot: "2.4 (240)" goes
// in as "2.4%20%28240%29".
std::string problemReportAddress(const std::string& versions, const std::string& displays) {
    return AboutLinks::newIssue + "?template=bug_report.yml&versions=" + percentEncoded(versions) +
           "&displays=" + percentEncoded(displays);
}

std::string relativeDateText(double secondsAgo) {
    // The named form with wide units: "now", "yesterday", "5 minutes ago".
    return TextFormat::relativeDate(-secondsAgo, TextFormat::currentLocale());
}

AboutPane::AboutPane(AppState& hub, std::function<void()> redraw)
    : hub(hub), redraw(std::move(redraw)), self(std::make_shared<AboutPane*>(this)) {}

AboutPane::~AboutPane() {
    if (popover) {
        // Cleared first so that this close does not post a notice back to a pane that is going
        // away.
        popover->onClose = nullptr;
        popover->close();
    }
}

void AboutPane::left() {
    appeared = false;
    setNotesShown(false);
}

void AboutPane::setNotesShown(bool shown) {
    // Asking for the state already in force changes nothing, so an open popover keeps its notes;
    // showing others means closing it first.
    if (shown == notesOpen) return;
    notesOpen = shown;
    if (shown) {
        showNotesPopover();
    } else {
        // The flag lasts only as long as the popover it was set for. Afterwards the button follows
        // the update status again.
        showsInstalledNotes = false;
        if (popover) {
            // This close is already being handled, so the callback must not fire. Its posted
            // setNotesShown(false) would run a turn later and could close a popover reopened in
            // the meantime, as handleNotesRequest does.
            popover->onClose = nullptr;
            popover->close();
        }
        notes.reset();
    }
    if (redraw) redraw();
}

void AboutPane::showNotesPopover() {
    auto& updates = UpdateController::shared();
    // The offered version's notes appear only while an update is available and no request for the
    // installed notes is in force. updateBlock chooses the button's label by the same test, so the
    // two must change together.
    const bool installed = showsInstalledNotes || updates.status().kind != Status::Kind::available;
    std::string title, html;
    if (installed) {
        title = "What's new in " + MainBundle::infoString("CFBundleShortVersionString").value_or("");
        html = updates.currentNotes().value_or("");
    } else {
        title = "What's new in " + updates.status().version;
        html = updates.pendingNotes().value_or("");
    }
    notes = std::make_unique<ReleaseNotesView>(title, html);
    notes->show();
    // Reads `notes` and `scheme` when it is called, not when it is made, so a later call draws
    // with their values at that moment. It uses the pane directly, which is why the height
    // callback checks the weak reference and `notes` before calling it.
    const auto content = [this] { return notes->body(scheme).accessibilityIdentifier("about.notes.popover"); };
    // The notes grow (or shrink) to their page once it has been measured.
    notes->onContentHeightChange = [weak = std::weak_ptr<AboutPane*>(self), content] {
        auto pane = weak.lock();
        if (pane && (*pane)->popover && (*pane)->notes) (*pane)->popover->setContent(content());
    };
    popover = std::make_unique<ViewPopover>(hub.environment().desktop, content());
    popover->holdAgainstOutsideClicks(onNotesButton);
    popover->onClose = [weak = std::weak_ptr<AboutPane*>(self)] {
        // A click outside closed it: the pane follows on the next turn (not inside the close).
        RunLoop::main().post([weak] {
            if (auto pane = weak.lock()) (*pane)->setNotesShown(false);
        });
    };
    // Shown once the pane that holds its anchor is drawn.
    RunLoop::main().post([weak = std::weak_ptr<AboutPane*>(self)] {
        auto pane = weak.lock();
        // By this turn the pane may be gone, the notes closed again or the window detached, so
        // each is checked before showing.
        if (pane && (*pane)->popover && (*pane)->notesOpen && (*pane)->host) (*pane)->popover->show(*(*pane)->host, notesAnchor);
    });
}

void AboutPane::handleNotesRequest() {
    auto& updates = UpdateController::shared();
    const auto requested = updates.notesRequested();
    if (!requested) return;
    // Taken off before anything is shown, because setNotesShown calls redraw and each drawing
    // looks for a request again.
    updates.clearNotesRequest();
    const std::string installed = MainBundle::infoString("CFBundleShortVersionString").value_or("");
    // Only the installed version's notes can be opened this way. A request for another version, or
    // one with no notes to hand, ends in the log line below.
    if (*requested == installed && updates.currentNotes()) {
        // An open popover may be showing the offered version's notes, and setNotesShown(true)
        // would return early on it. The close also clears showsInstalledNotes, so the flag has to
        // be set after it.
        if (notesOpen) setNotesShown(false);
        showsInstalledNotes = true;
        setNotesShown(true);
        return;
    }
    hub.log("settings: notes for " + *requested + " asked for, this is " + installed + ", none shown");
}

void AboutPane::reportIssue() {
    const auto& desktop = hub.environment().desktop;
    const std::string system = desktop.workspace ? desktop.workspace->operatingSystemVersionString() : std::string();
    const std::string versions = problemReportVersions(MainBundle::infoString("CFBundleShortVersionString"),
                                                       MainBundle::infoString("CFBundleVersion"), system);
    const std::string displays = desktop.displays ? problemReportDisplays(*desktop.displays) : "Built-in display only";
    URLOpener::open(problemReportAddress(versions, displays));
    const auto logFile = TrelisLog::fileURL();
    std::error_code error;
    // The error_code form of exists reports a failed lookup without throwing, and such a failure
    // is treated like a missing file: the form still opens, but no file is shown.
    if (logFile.empty() || !std::filesystem::exists(logFile, error)) return;
    // The callback owns a copy of the path and needs nothing from the pane, so it still works if
    // the pane is destroyed during the 0.8 s.
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(800ms),
                           [path = logFile.string()] { FileViewer::select(path); });
}

View AboutPane::updateBlock(ColourScheme scheme) {
    auto& updates = UpdateController::shared();
    const Status& status = updates.status();
    auto& accent = AccentStore::shared();
    std::vector<View> block;
    // Without a configured key neither the status nor an update action is drawn, while the notes
    // and intro buttons below do not depend on it.
    if (UpdateController::publicKeyConfigured()) {
        switch (status.kind) {
        case Status::Kind::unknown:
            block.push_back(TintChipButton{Views::text("Check for updates"), Views::symbol("arrow.triangle.2.circlepath"),
                                           ViewColour::fixed(accent.accent(scheme)),
                                           [] { UpdateController::shared().refreshStatus(); }, "Check for updates"}
                                .body());
            break;
        case Status::Kind::checking:
            block.push_back(Views::hStack({Views::symbol("progress.indicator"), Views::text("Checking for updates…")},
                                          VerticalAlignment::center, 7)
                                .font(SettingsFonts::callout)
                                .foreground(role(ViewColour::Role::secondaryLabel))
                                .padding({7, 14, 7, 14}));
            break;
        case Status::Kind::upToDate:
            block.push_back(StatusChip{"You're on the latest version", "checkmark.seal.fill", ViewColour::fixed(green)}.body());
            break;
        case Status::Kind::available:
            block.push_back(AccentChipButton{"Update to " + status.version, "arrow.down.circle.fill",
                                             [] { UpdateController::shared().checkForUpdates(); },
                                             accent.onAccentColor(accent.choice.get(), scheme)}
                                .body());
            break;
        }
    }
    std::optional<std::string> notesLabel;
    if (showsInstalledNotes || status.kind != Status::Kind::available) {
        if (updates.currentNotes()) notesLabel = "What's new in this version";
    } else if (updates.pendingNotes()) {
        notesLabel = "What's new";
    }
    // No notes means no button, and then the popover has no anchor. handleNotesRequest therefore
    // insists on currentNotes before it opens anything.
    if (notesLabel)
        block.push_back(Views::button(Views::text(*notesLabel)
                                          .font(Font::of(SettingsFonts::callout.size, FontWeight::medium))
                                          .foreground(ViewColour::fixed(accent.accent(scheme))),
                                      [this] { setNotesShown(!notesOpen); }, ButtonStyle::plain)
                            .onHover([this](bool inside) {
                                // Kept in the pane as well as passed on, because the click that
                                // opens the popover comes while the pointer is already on the
                                // button; showNotesPopover hands the stored value to the new
                                // popover.
                                onNotesButton = inside;
                                if (popover) popover->holdAgainstOutsideClicks(inside);
                            })
                            .accessibilityIdentifier(notesAnchor));
    // The button captures the hub rather than the pane, so its action depends only on the hub
    // still existing.
    AppState* state = &hub;
    block.push_back(Views::button("Replay the intro", [state] {
        if (state->onboarding) state->onboarding->show(*state, OnboardingFlow::Mode::intro);
    }));
    return Views::vStack(std::move(block), HorizontalAlignment::center, 10);
}

View AboutPane::updatesCard() {
    auto* updater = UpdateController::shared().controller();
    std::vector<View> rows;
    // With no updater the toggle shows off and a change to it is ignored.
    rows.push_back(SettingToggleRow{"Download updates automatically", "Installs on the next quit.",
                                    {updater && updater->automaticallyDownloadsUpdates,
                                     [updater](bool on) {
                                         if (updater) updater->automaticallyDownloadsUpdates = on;
                                     }}}
                       .body());
    AppState* state = &hub;
    rows.push_back(SettingToggleRow{"Notify me when an update is available", std::nullopt,
                                    {hub.settings->notifyOnUpdates,
                                     [state](bool on) {
                                         state->settings.modify([&](SettingsStore& s) { s.notifyOnUpdates = on; });
                                         state->applySettings();
                                     }}}
                       .body());
    rows.push_back(SettingToggleRow{"Get beta releases",
                                    "Smaller updates, more often. Stable releases roll them up every week or two.",
                                    {hub.settings->betaUpdates,
                                     [state](bool on) {
                                         state->settings.modify([&](SettingsStore& s) { s.betaUpdates = on; });
                                         state->applySettings();
                                         // Comes after applySettings so that the check is made
                                         // once the new choice has been applied.
                                         UpdateController::shared().checkForUpdateInformation();
                                     }}}
                       .body());
    // The line is left out until the updater reports a check. Its age is the wall clock minus that
    // date, both in seconds, so a check 300 s back reads "5 minutes ago".
    if (updater)
        if (auto last = updater->lastUpdateCheckDate())
            rows.push_back(Views::text("Last checked " + relativeDateText(WallClock::secondsSince1970() - *last))
                               .font(SettingsFonts::caption)
                               .foreground(role(ViewColour::Role::tertiaryLabel)));
    return SettingsCard{"Updates", std::move(rows)}.body();
}

View AboutPane::iconFace() const {
    AnimatedAppIcon icon(96);
    // With no window attached the preference cannot be read, and the icon is drawn as if motion
    // were allowed.
    icon.reduceMotion = host && host->currentEnvironment().reduceMotion;
    return icon.body(iconSeconds).shadow(ViewColour::fixed(0x33000000), 8, 0, 4);
}

View AboutPane::appIcon() {
    View shown = iconFace().id(iconID);
    if (host && host->currentEnvironment().reduceMotion) return shown;
    // The trails move from the moment the icon comes on screen: the icon is drawn again frame by
    // frame while they move, and left alone while they rest.
    return shown.task("icon", [weak = std::weak_ptr<AboutPane*>(self)]() -> Task<void> {
        const MonotonicInstant start = MonotonicClock::now();
        // Every run of the task starts the icon's time at zero, in step with `start`, so a frame
        // time left from an earlier run is not carried over.
        if (auto pane = weak.lock()) (*pane)->iconSeconds = 0;
        while (true) {
            auto pane = weak.lock();
            if (!pane) co_return;
            const double seconds = Seconds((MonotonicClock::now() - start)).count();
            // A frame comes at most every 1/60 s. When stillFor gives a longer time, say 2 s, the
            // loop sleeps that long instead of redrawing an unchanged icon.
            const double wait = std::max(1.0 / 60, AnimatedAppIcon::stillFor(seconds));
            // Let go before the sleep: `self` holds only a pointer to the pane, so a reference
            // kept here would not keep the pane alive but would make the later lock succeed after
            // its destruction.
            pane.reset();
            // A sleep that answers false ends the animation without touching the pane again.
            if (!co_await sleepFor(toDuration(Seconds(wait)))) co_return;
            pane = weak.lock();
            if (!pane) co_return;
            AboutPane& about = **pane;
            about.iconSeconds = Seconds(MonotonicClock::now() - start).count();
            // Replacing the one view by its id spares the rest of the tab from being rebuilt on
            // every frame; a full redraw is the fallback without a window.
            if (about.host) about.host->replace(iconID, about.iconFace());
            else if (about.redraw) about.redraw();
        }
    });
}

View AboutPane::body(ColourScheme scheme) {
    RunLoop::assertMainThread();
    // Stored because the notes popover draws its content outside this call and needs the scheme
    // then.
    this->scheme = scheme;
    // body runs on every redraw, so the flag limits the status refresh to one per visit; left()
    // clears it. It is set before the refresh, so a redraw that the refresh may cause does not
    // start another.
    if (!appeared) {
        appeared = true;
        UpdateController::shared().refreshStatus();
    }
    // Done before the column is built, so that updateBlock already sees showsInstalledNotes when
    // it picks the button's label.
    handleNotesRequest();

    const auto version = MainBundle::infoString("CFBundleShortVersionString");
    const auto build = MainBundle::infoString("CFBundleVersion");
    // Both values are needed for the version text; if either is missing, the line is a dash.
    const std::string versionLine =
        version && build ? "Version " + *version + " (" + *build + ")" : std::string("—");
    std::vector<View> column{
        appIcon(),
        Views::text("Ambrel").font(Font::of(30, FontWeight::semibold)),
        Views::text(versionLine).font(SettingsFonts::callout).foreground(role(ViewColour::Role::secondaryLabel)),
        Views::text("formerly Trelis").font(SettingsFonts::caption).foreground(role(ViewColour::Role::secondaryLabel)),
        Views::text(MainBundle::infoString("NSHumanReadableCopyright").value_or(builtInCopyright))
            .font(Font{9})
            .foreground(role(ViewColour::Role::tertiaryLabel)),
        updateBlock(scheme).padding({12, 0, 0, 0}),
    };
    const auto open = [](const std::string& url) { URLOpener::open(url); };
    column.push_back(Views::hStack({Views::link("Website", AboutLinks::website, open),
                                    Views::link("GitHub", AboutLinks::repository, open),
                                    Views::button(Views::text("Report an issue").foreground(role(ViewColour::Role::accent)),
                                                  [this] { reportIssue(); }, ButtonStyle::plain)},
                                   VerticalAlignment::center, 18)
                         .font(SettingsFonts::callout)
                         .padding({16, 0, 0, 0}));
    if (UpdateController::publicKeyConfigured()) column.push_back(updatesCard().padding({22, 0, 0, 0}));
    return Views::vStack(std::move(column), HorizontalAlignment::center, 6)
        .frame({.maxWidth = std::numeric_limits<double>::infinity()})
        .padding({20, 0, 0, 0});
}

} // namespace trelis
