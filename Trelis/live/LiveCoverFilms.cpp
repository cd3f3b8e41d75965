// The film of the icons beside a stray: the cover's picture was taken before the stray came out,
// so it does not show the icons that now stand beside it in their slid places. Two stills of the
// real bar under the cover (with the icons, and of the empty bar) give the icons' glyphs; laid at
// their slid places they are shown on the cover as the side's gap.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/live/SlidGlyphs.h"
#include "TrelisEngine/OwnProcessAX.h"
#include "core/model/TrelisBundle.h"
#include "platform/Accessibility.h"
#include "platform/Captures.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::whole;

namespace {

// A cut pixel counts as ink only when the two stills clearly differ there.
constexpr std::uint8_t inkThreshold = 250;
// The agent answers within this or its items are passed over.
constexpr double agentTimeout = 0.5;

// Rects that merely touch don't overlap: 0..10 and 10..20 share an edge and give false.
bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Every read goes through the one routing of reads that may reach this process's own items.
struct AgentReader {
    // A reference, so the reader must not outlive the services it was made from; agentItems keeps
    // both within one call.
    const DesktopServices& services;

    // A failed read and a value of another type both come back as nothing, but an empty string is
    // passed on as it is.
    std::optional<std::string> string(AXElement element, std::string_view attribute) const {
        auto value = axCopyAttribute(services, element, attribute);
        if (!value) return std::nullopt;
        const auto* text = std::get_if<std::string>(&*value);
        return text ? std::optional(*text) : std::nullopt;
    }
    // Treats an empty string as missing, so that namesOf goes on to the next attribute instead of
    // settling for a blank name.
    std::optional<std::string> named(AXElement element, std::string_view attribute) const {
        auto text = string(element, attribute);
        return text && !text->empty() ? text : std::nullopt;
    }
    // No answer gives an empty list, so the nested loops in agentItems simply pass over an element
    // that has no children or doesn't reply.
    std::vector<AXElement> children(AXElement element) const {
        auto value = axCopyAttribute(services, element, "AXChildren");
        if (!value) return {};
        const auto* list = std::get_if<std::vector<AXElement>>(&*value);
        return list ? *list : std::vector<AXElement>{};
    }

    // The names the bar's items go by: a button by its title, else its identifier, else its
    // description, as the item list names it, and by its identifier too; one of the agent's own
    // items by the identifier of the menu-bar item inside its group, which then answers for it.
    struct Named {
        // The element to read position and size from, which for a group is the item inside it and
        // not the element that was asked about.
        AXElement element;
        std::vector<std::string> names;
    };
    Named namesOf(AXElement element) const {
        // An element without a readable role compares unequal here and is named like a button.
        if (string(element, "AXRole") == "AXGroup") {
            for (const auto& inner : children(element))
                if (string(inner, "AXRole") == "AXMenuBarItem")
                    if (auto identifier = string(inner, "AXIdentifier")) return {inner, {*identifier}};
            // A group with no identified item inside gets no names, so agentItems passes it over.
            return {element, {}};
        }
        Named named{element, {}};
        for (const auto* attribute : {"AXTitle", "AXIdentifier", "AXDescription"})
            if (auto name = this->named(element, attribute)) {
                named.names.push_back(*name);
                break;
            }
        // Added even when it was the name found above. The double entry does no harm, as the names
        // are only searched for the first match: title "Clock" with identifier "clk" gives both,
        // no title gives "clk" twice.
        if (auto identifier = string(element, "AXIdentifier")) named.names.push_back(*identifier);
        return named;
    }
};

// The agent's items three levels down (a bar window, an item of it, the item's own element) that
// go by one of `titles`; the first element found for a name answers for it.
std::map<std::string, LiveMirror::AgentItemRead> agentItems(const DesktopServices& services, std::int32_t pid,
                                                            const std::set<std::string>& titles) {
    // Names already in here are skipped by the search below, which is what makes the first element
    // win.
    std::map<std::string, LiveMirror::AgentItemRead> out;
    const AgentReader read{services};
    const auto application = services.accessibility->applicationElement(pid);
    (void)services.accessibility->setMessagingTimeout(application, agentTimeout);
    for (const auto& first : read.children(application))
        for (const auto& second : read.children(first))
            for (const auto& element : read.children(second)) {
                const auto named = read.namesOf(element);
                const auto name = std::ranges::find_if(named.names, [&](const std::string& each) {
                    return titles.contains(each) && !out.contains(each);
                });
                if (name == named.names.end()) continue;
                auto position = axCopyAttribute(services, named.element, "AXPosition");
                auto size = axCopyAttribute(services, named.element, "AXSize");
                const auto* point = position ? std::get_if<Point>(&*position) : nullptr;
                const auto* extent = size ? std::get_if<Size>(&*size) : nullptr;
                // Without both a position and a size nothing is entered, so the name stays open
                // for a later element.
                if (!point || !extent) continue;
                std::string text;
                for (const auto* attribute : {"AXValue", "AXDescription", "AXTitle"})
                    if (auto part = read.string(named.element, attribute)) text += *part + " | ";
                // The width goes into the text, so a change in width shows up even when the words
                // stay the same. A value of "3:41", a description of "Clock", no title and a width
                // of 62.4 give "3:41 | Clock | w62".
                text += "w" + std::to_string(std::lround(extent->width));
                out[*name] = {text, Rect::make(point->x, point->y, extent->width, extent->height)};
            }
    return out;
}

std::string slidesText(const GapPlan& plan) {
    std::string text;
    for (const auto& slide : plan.icons)
        text += (text.empty() ? "" : ", ") + slide.id.rawValue() + " " + whole(slide.from) + "→" + whole(slide.to);
    return text;
}

} // namespace

// Looks up the agent's process on the calling executor, then reads its items in the background,
// since accessibility calls wait on another process. With no titles, hub, accessibility service or
// running agent the result is empty, which callers can't tell from an agent that had no matching
// item.
Task<std::map<std::string, LiveMirror::AgentItemRead>> LiveMirror::readAgentItems(std::set<std::string> titles) {
    if (titles.empty()) co_return std::map<std::string, AgentItemRead>{};
    auto self = hub();
    if (!self) co_return std::map<std::string, AgentItemRead>{};
    const DesktopServices services = self->environment().desktop;
    auto* workspace = services.workspace;
    // The services were copied out, so the hub need not be kept alive through the background read.
    self.reset();
    std::optional<std::int32_t> pid;
    if (workspace)
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier == TrelisBundle::menuBarAgentID) {
                pid = app.processIdentifier;
                break;
            }
    if (!services.accessibility || !pid) co_return std::map<std::string, AgentItemRead>{};
    // Must be taken before the hop: afterwards the current executor would be the background one,
    // and the caller would not resume where it started.
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto read = agentItems(services, *pid, titles);
    co_await on(back);
    co_return read;
}

// Takes the two stills, cuts the icons out of their difference and lays the glyphs at the plan's
// slid places. Nothing comes back on failure; a real failure is logged, while a missing side or a
// state that rules out filming is silent, and filmGap sorts out which it was.
Task<std::optional<Bitmap>> LiveMirror::filmBesideStray(DisplayID display, GapPlan plan) {
    // Holds the mirror through the awaits below, which use its members and its log.
    auto keep = shared_from_this();
    const std::string prefix = "livemirror: display " + std::to_string(display) + " film beside the stray: ";
    auto failed = [&](const std::string& why) {
        log(prefix + why);
        return std::optional<Bitmap>{};
    };
    auto* s = side(display);
    if (!s) co_return std::nullopt;
    // The cover's picture must reach the run's end to within a point: for a run up to 1120 a
    // picture ending at 1119 will do, one ending at 1118.5 won't.
    const auto picture = s->picture;
    if (!picture || !picture->image || !(picture->windowFrame.width() > 0) ||
        picture->windowFrame.maxX() < plan.run.upper - 1)
        co_return failed("the picture ends at " + (picture ? whole(picture->windowFrame.maxX()) : std::string("-1")) +
                         ", short of " + whole(plan.run.upper));

    const double scale = s->screen.backingScale;
    const auto bounds = displayBounds(display);
    auto self = hub();
    auto* captures = self ? self->environment().desktop.captures : nullptr;
    self.reset();
    if (!bounds || !captures || picture->image->width <= 0) co_return failed("the bar's capture failed");
    // The bar's height in points, from the picture's proportions: an image of 3024×66 pixels over
    // a window 1512 points wide gives 33.
    const double height = picture->image->height * picture->windowFrame.width() / picture->image->width;
    const Rect rect = Rect::make(plan.run.lower, bounds->minY(), plan.run.upper - plan.run.lower, height);

    const auto exclusions = co_await stillExclusions(display, rect);
    // Looked up again because the side may have gone during the await; a pointer from before it
    // can't be relied on.
    s = side(display);
    // The Hidden icons are out on this display, and the side isn't one that shows everything.
    const bool hiddenHere = s && !s->showsAll && hiddenOut && hiddenOut->displays.contains(display);
    // Giving up here is not a failure of the film. Nothing is logged, and filmGap checks the
    // reveal states again before it records a failure.
    if (!s || !isActive || !assertionDropped || entering || exiting || handingOver || retaking || missionControlUp ||
        coverLifted || hiddenHere)
        co_return std::nullopt;
    // A cover window left unlisted would be filmed as the bar.
    if (!exclusions) co_return failed("the bar's capture failed");

    CaptureConfiguration configuration;
    // The source rect counts from the display's own corner: on a display starting at 1512, a run
    // from 2600 is filmed from 1088.
    configuration.sourceRect = Rect::make(rect.minX() - bounds->minX(), rect.minY() - bounds->minY(), rect.width(), rect.height());
    // Sizes are in pixels and at least 2: a run of 120 points at scale 2 gives 240.
    configuration.width = std::max(2, static_cast<int>(std::lround(scale * rect.width())));
    configuration.height = std::max(2, static_cast<int>(std::lround(scale * rect.height())));
    configuration.showsCursor = false;
    configuration.pixelFormat = PixelFormat::bgra32;
    configuration.opaque = true;
    configuration.ignoresShadows = true;

    auto withIcons = co_await captures->captureImage(ContentFilter::ofDisplay(display, *exclusions), configuration);
    if (!withIcons) co_return failed("the bar's capture failed");

    // The empty bar: the same stretch without the system's bar windows that carry the icons.
    auto content = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
    // Stays empty when the window list can't be had, which ends in the same failure as finding no
    // bar window.
    std::vector<WindowNumber> bars;
    if (content)
        for (const auto& window : content->windows)
            if (window.title == "Menubar" &&
                (!window.owningApplication || window.owningApplication->bundleIdentifier.empty()) &&
                overlaps(window.frame, rect))
                bars.push_back(window.windowID);
    // With no bar window to leave out, the second still would show the icons too and there would
    // be nothing to tell them by.
    if (bars.empty()) co_return failed("the empty bar couldn't be filmed");
    // Starts from the first still's exclusions, so the bar's windows are the one intended
    // difference between the two.
    auto leftOut = *exclusions;
    leftOut.insert(leftOut.end(), bars.begin(), bars.end());
    auto empty = co_await captures->captureImage(ContentFilter::ofDisplay(display, leftOut), configuration);
    if (!empty) co_return failed("the empty bar couldn't be filmed");

    self = hub();
    const auto* displays = self ? self->environment().desktop.displays : nullptr;
    self.reset();
    // Both stills get this one frame and time. They were also taken with the same configuration,
    // so their pixels line up for the cut.
    const Rect frame = displays ? displays->screenRect(rect) : rect;
    const auto now = WallClock::now();
    const BarSnapshot strip{std::make_shared<const Bitmap>(std::move(*withIcons)), frame, now};
    const BarSnapshot background{std::make_shared<const Bitmap>(std::move(*empty)), frame, now};
    const auto cuts = ConcealGhostOverlay::cutOut({strip}, {background}, {}, std::nullopt);
    if (!cuts || cuts->empty() || !cuts->front().image) co_return failed("the icons couldn't be cut from the empty bar");
    const Bitmap& cut = *cuts->front().image;

    // The columns run parallel to plan.icons, one for each icon in the same order; the search for
    // inkless icons below relies on that.
    const int width = slidglyphs::contentWidth(plan, scale);
    const auto columns = slidglyphs::columnsOf(plan, scale);
    if (width > 0 && slidglyphs::glyphsHaveInk(cut, columns, inkThreshold)) {
        const auto column = slidglyphs::clearColumn(strip.image->height);
        if (!column) co_return failed("no clear column");
        co_return slidglyphs::composeSlidGlyphs(*column, width, *strip.image, cut, columns);
    }
    // Tests the icons one at a time to name in the log those that left no glyph in the cut.
    std::string inkless;
    for (std::size_t i = 0; i < plan.icons.size(); ++i)
        if (!slidglyphs::glyphsHaveInk(cut, {columns[i]}, inkThreshold))
            inkless += (inkless.empty() ? "" : ", ") + plan.icons[i].id.rawValue() + " " + whole(plan.icons[i].from);
    co_return failed("no ink for [" + inkless + "] in the glyphs (" + std::to_string(cut.width) + "×" +
                     std::to_string(cut.height) + "px)");
}

// Reads what the agent's items say, films the run, pauses, and then checks that the bar still
// stands as planned before the film is put on the side. Plan and display are taken by value
// because they must last through the awaits.
Task<void> LiveMirror::filmGap(std::weak_ptr<LiveMirror> weak, DisplayID display, GapPlan plan) {
    auto live = weak.lock();
    if (!live) co_return;
    // Every way out lets the side film again.
    struct Done {
        // Declared after the strong pointer, so it is destroyed first and the reference still
        // holds in the destructor. The side is looked up there afresh, as it may have gone
        // meanwhile. Until the flag falls, gapIsSteady refuses another film.
        LiveMirror& live;
        DisplayID display;
        ~Done() {
            if (auto* s = live.side(display)) s->gapFilming = false;
        }
    } done{*live, display};
    auto* s = live->side(display);
    if (!s) co_return;

    const auto start = MonotonicClock::now();
    // Chevron and cover are noted before the first await, to be compared with what stands there
    // once the film is done.
    const auto chevronAtStart = live->chevronFrame();
    const std::optional<std::string> coverAtStart = s->cover ? std::optional(s->cover->idList()) : std::nullopt;
    std::set<std::string> titles;
    for (const auto& slide : plan.icons) {
        // The title is what follows the first "::", so "status:com.apple.MenuBarAgent::Clock"
        // gives "Clock". Ids without the mark, or with nothing after it, ask for no read.
        const auto& raw = slide.id.rawValue();
        if (const auto at = raw.find("::"); at != std::string::npos && at + 2 < raw.size()) titles.insert(raw.substr(at + 2));
    }
    std::map<std::string, std::string> said;
    for (auto& [identifier, read] : co_await live->readAgentItems(titles)) said[identifier] = read.text;

    auto film = co_await live->filmBesideStray(display, plan);
    // A cancelled pause goes on the same way: the checks below decide.
    if (film) (void)co_await sleepFor(350ms);

    // Everything may have changed during the reads, the stills and the pause, so state and side
    // are taken anew from here on.
    if (!live->isActive || live->entering || live->exiting || live->handingOver || !live->assertionDropped) co_return;
    s = live->side(display);
    if (!s || !s->cover) co_return;
    const std::string line = "livemirror: display " + std::to_string(display) + " ";
    // noteWalk renews gapWanted at each walk. A mismatch drops the film without setting gapFailed,
    // so no waiting time holds back the next try.
    if (!s->gapWanted || !s->gapWanted->matches(plan)) {
        live->log(line + "the bar moved while the icons beside the stray were filmed — again at the next walk");
        co_return;
    }
    // Compared only when both positions are known; a missing chevron doesn't stop the film.
    if (const auto chevronNow = live->chevronFrame();
        chevronAtStart && chevronNow && std::abs(chevronAtStart->minX() - chevronNow->minX()) > 0.5) {
        live->log(line + "the « moved " + whole(chevronAtStart->minX()) + " → " + whole(chevronNow->minX()) +
                  " while the icons beside the stray were filmed — again at the next walk");
        co_return;
    }
    if (!film) {
        // A reveal or a cover with other icons explains the missing film. That is kept apart from
        // a true failure, which would hold back new tries.
        const bool hiddenHere = !s->showsAll && live->hiddenOut && live->hiddenOut->displays.contains(display);
        if (hiddenHere || live->retaking || live->missionControlUp || live->coverLifted || !coverAtStart ||
            *coverAtStart != s->cover->idList()) {
            live->log(line + "the film of the icons beside the stray gave way to a reveal — again once they hide");
            co_return;
        }
        // Starts the waiting time in gapIsSteady: 30 seconds for a changed arrangement, 300 for
        // the same one.
        s->gapFailed = SeenPlan{plan, WallClock::now()};
        live->log(line + "the icons beside the stray (" + whole(plan.run.lower) + ".." + whole(plan.run.upper) +
                  ") couldn't be filmed — the patch stays, nothing moves");
        co_return;
    }

    s->gapSaid = std::move(said);
    auto picture = std::make_shared<const Bitmap>(std::move(*film));
    if (s->gap && s->gap->plan.matches(plan)) {
        // The same arrangement shown already: only its picture is new.
        LayerTransaction transaction;
        // Without this the new picture could fade in over the old one.
        transaction.setDisableActions(true);
        if (s->gap->layer) s->gap->layer->setContents(std::move(picture));
        // The layer stays the same one, so slidIcon's comparison with the attached layer still
        // holds; the new time restarts the film's age.
        s->gap = ShownGap{plan, s->gap->layer, WallClock::now()};
        co_return;
    }
    auto layer = Layer::make();
    layer->name = "gap film";
    layer->setContents(std::move(picture));
    s->gap = ShownGap{plan, std::move(layer), WallClock::now()};
    // An older film put aside by noteWalk must not come back in place of this one.
    s->gapKept.reset();
    live->log(line + "icons beside the stray filmed in " + std::to_string(livetext::milliseconds(MonotonicClock::now() - start)) +
              "ms — [" + slidesText(plan) + "], the blank " + whole(plan.width) + "pt");
    // Comes last because closeGap works from the side's gap, which has to be in place by then.
    live->closeGap(*s, true);
}

} // namespace trelis
