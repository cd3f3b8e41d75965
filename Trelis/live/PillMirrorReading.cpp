/*
 * Finds pills in the accessibility trees of the menu bar agent and an optional debug host, reads
 * their texts, images and frames, presses them, and reports which windows of those hosts show an
 * activity card. The search goes from hosts to bars to pills, then narrows to the copies worth
 * keeping inside one rectangle. Reading a whole tree takes many calls, so an earlier tree is
 * probed first and reused, or patched when just its texts changed. The reader stores no trees
 * itself: callers hand back the earlier trees and the elements they hold.
 */
#include "Trelis/live/PillMirrorReading.h"

#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/live/LiveMirrorText.h"
#include "core/logs/PillKeys.h"
#include "core/logs/PillStack.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Seconds one accessibility request may wait, so that a hung host delays a read instead of
// blocking it for long.
constexpr double readTimeout = 0.6;
constexpr std::string_view pillPrefix = "live-activity-pill-";
constexpr std::string_view systemPillPrefix = "av-module-pill-";

// Formats with one decimal, so 12.34 becomes "12.3". The size passed to snprintf cuts off very
// large numbers rather than overrunning the buffer.
std::string measure(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Left, top, then width by height, as in "4.0,2.0,16.0x16.0".
std::string frameText(const Rect& r) {
    return measure(r.minX()) + "," + measure(r.minY()) + "," + measure(r.width()) + "x" + measure(r.height());
}

using livetext::whole;

// Smallest rectangle that covers both: spans 100 to 150 and 96 to 154 give 96 to 154.
Rect unite(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

// A leaf that reaches 90 % of the pill's width and height is its backdrop, not an image of it.
bool isBackdrop(const PillNode& node, const Rect& pill) {
    // Both sides must reach the limit. In a pill of 100 by 24, a leaf of 95 by 22 counts as
    // backdrop, while one of 100 by 20 stays an image because 20 is below 21.6.
    return node.frame.width() >= 0.9 * pill.width() && node.frame.height() >= 0.9 * pill.height();
}

} // namespace

// --- Trees and looks ---------------------------------------------------------------------------------

PillTree PillTree::withValues(const std::vector<std::string>& values) const {
    // Returns a copy in which the visible static texts take the new values in node order. That
    // order and the role and width test must stay the same as in staticTextNodes, since quick
    // collects its values from that list. Surplus values are ignored, and texts beyond the last
    // value keep their old one.
    PillTree out = *this;
    std::size_t next = 0;
    for (auto& node : out.nodes) {
        if (next >= values.size()) break;
        if (node.role == "AXStaticText" && node.frame.width() > 0) node.value = values[next++];
    }
    return out;
}

// Texts without width are left out, so they take part neither in probing nor in patching.
std::vector<PillNode> PillTree::staticTextNodes() const {
    std::vector<PillNode> out;
    for (const auto& node : nodes)
        if (node.role == "AXStaticText" && node.frame.width() > 0) out.push_back(node);
    return out;
}

std::vector<PillNode> PillTree::imageChildren(const Rect& pill) const {
    std::vector<PillNode> out;
    for (const auto& node : nodes)
        if (node.isLeaf && node.role != "AXStaticText" && node.frame.width() > 0 && !isBackdrop(node, pill))
            out.push_back(node);
    // Sorted from left to right, because looks are compared position by position. The stable sort
    // keeps tree order for images that share a left edge, so equal trees give equal lists.
    std::ranges::stable_sort(out, {}, [](const PillNode& node) { return node.frame.minX(); });
    return out;
}

// Starts from the pill's own frame and grows it over each backdrop leaf, so the result is never
// smaller than the pill. A pill from x 100 to 150 with a backdrop from 96 to 154 yields 96 to 154.
Rect PillTree::visualFrame(const Rect& pill) const {
    Rect out = pill;
    for (const auto& node : nodes)
        if (node.isLeaf && node.role != "AXStaticText" && isBackdrop(node, pill)) out = unite(out, node.frame);
    return out;
}

// Image frames are stored relative to the pill's corner, so a pill that merely slides along the
// bar keeps the same look.
PillTree::Look PillTree::look(const Rect& pill) const {
    Look out;
    out.width = pill.width();
    for (const auto& node : imageChildren(pill))
        out.items.emplace_back(node.key, Rect::make(node.frame.minX() - pill.minX(), node.frame.minY() - pill.minY(),
                                                    node.frame.width(), node.frame.height()));
    return out;
}

// Names the first difference found, or nothing when the looks agree. Differences of up to one
// point are tolerated: a width going from 100 to 101 is no change, 100 to 101.5 is.
std::optional<std::string> PillTree::Look::describeChange(const Look& from, const Look& to) {
    auto differs = [](double a, double b) { return std::abs(a - b) > 1; };
    if (differs(from.width, to.width)) return "pill width " + measure(from.width) + " → " + measure(to.width);
    // The counts must agree before the loop below, which uses one index for both lists.
    if (from.items.size() != to.items.size())
        return "image children " + std::to_string(from.items.size()) + " → " + std::to_string(to.items.size());
    for (std::size_t i = 0; i < from.items.size(); ++i) {
        const auto& [oldKey, oldRect] = from.items[i];
        const auto& [newKey, newRect] = to.items[i];
        if (oldKey != newKey) return "image child " + oldKey + " → " + newKey;
        if (differs(oldRect.minX(), newRect.minX()) || differs(oldRect.minY(), newRect.minY()) ||
            differs(oldRect.width(), newRect.width()) || differs(oldRect.height(), newRect.height()))
            return newKey + " frame " + frameText(oldRect) + " → " + frameText(newRect);
    }
    return std::nullopt;
}

// Flattens a tree into numbers: left, width and height of the visual frame, then an offset and a
// width for each visible text. Two visible texts give 3 + 2 × 2 = 7 numbers. The left edge is
// absolute, so unlike look this signature changes when the pill moves.
std::vector<double> lookFromTree(const std::vector<PillNode>& nodes, const Rect& frame) {
    // Anchored on the visual frame, the backdrop included, as the re-measure and the stills see it.
    const Rect visual = PillTree{AXElement{}, frame, nodes}.visualFrame(frame);
    std::vector<double> out{visual.minX(), visual.width(), visual.height()};
    for (const auto& node : nodes) {
        if (node.role != "AXStaticText" || node.frame.width() <= 0) continue;
        out.push_back(node.frame.minX() - visual.minX());
        out.push_back(node.frame.width());
    }
    return out;
}

// A different length means a different number of visible texts and never matches. Otherwise each
// pair must differ by less than one point; a difference of exactly 1 is a mismatch.
bool lookSignaturesMatch(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) >= 1) return false;
    return true;
}

// --- Reads ---------------------------------------------------------------------------------------------

std::expected<AXValue, AXError> PillReader::read(AXElement element, std::string_view attribute) const {
    // The timeout belongs to the element, so it is set before each read instead of once for the
    // reader.
    services.accessibility->setMessagingTimeout(element, readTimeout);
    return services.accessibility->copyAttribute(element, attribute);
}

// A failed read and a value of another type both give nothing; an empty string is still a result.
std::optional<std::string> PillReader::readText(AXElement element, std::string_view attribute) const {
    auto value = read(element, attribute);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

// Nothing means the read failed or gave no list, while an empty list means there are no children.
// Callers that use value_or treat the two alike.
std::optional<std::vector<AXElement>> PillReader::readChildren(AXElement element, std::string_view attribute) const {
    auto value = read(element, attribute);
    if (!value) return std::nullopt;
    if (auto* list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
    return std::nullopt;
}

std::optional<Rect> PillReader::frame(AXElement element) const {
    auto position = read(element, "AXPosition");
    const Point* origin = position ? std::get_if<Point>(&*position) : nullptr;
    // Stops before the second request when the position is missing, which saves another wait on an
    // element that does not answer.
    if (!origin) return std::nullopt;
    auto size = read(element, "AXSize");
    const Size* extent = size ? std::get_if<Size>(&*size) : nullptr;
    if (!extent) return std::nullopt;
    return Rect{*origin, *extent};
}

// Joins static text values with spaces in tree order. The depth counts levels below the element: a
// call with 4 reads texts down to the fourth level, since each step down takes one off and a call
// with 1 reads direct children only.
std::string PillReader::text(AXElement element, int depth) const {
    std::string out;
    auto add = [&](const std::string& piece) {
        if (!out.empty()) out += ' ';
        out += piece;
    };
    for (AXElement child : readChildren(element).value_or(std::vector<AXElement>{})) {
        if (readText(child, "AXRole") == "AXStaticText") {
            if (auto value = readText(child, "AXValue")) add(*value);
            // A static text is not searched further, even when its value could not be read.
            continue;
        }
        if (depth < 2) continue;
        if (auto inner = text(child, depth - 1); !inner.empty()) add(inner);
    }
    return out;
}

// Gives the running host applications, with the menu bar agent ahead of the debug host. The list
// is empty when accessibility or workspace services are absent, so the searches built on it then
// find nothing.
std::vector<AXElement> PillReader::pillHosts() const {
    if (!services.accessibility || !services.workspace) return {};
    std::vector<std::string> bundles;
    const auto host = services.defaults ? LiveActivityStatus::debugPillHost(*services.defaults) : std::nullopt;
    // The agent is skipped only when a debug host is actually set; the flag alone has no effect.
    const bool hostOnly =
        host && services.defaults && services.defaults->boolValue("trelis.debug.pillHostOnly").value_or(false);
    if (!hostOnly) bundles.emplace_back(TrelisBundle::menuBarAgentID);
    if (host) bundles.push_back(*host);
    std::vector<AXElement> out;
    const auto running = services.workspace->runningApplications();
    for (const auto& bundle : bundles) {
        auto app = std::ranges::find(running, std::optional<std::string>(bundle), &RunningApplication::bundleIdentifier);
        if (app != running.end()) out.push_back(services.accessibility->applicationElement(app->processIdentifier));
    }
    return out;
}

void PillReader::collectPills(AXElement element, int bar, int depth, std::vector<PillCopy>& into) const {
    const auto identifier = readText(element, "AXIdentifier");
    if (identifier && (identifier->starts_with(pillPrefix) || identifier->starts_with(systemPillPrefix))) {
        // A pill ends the walk here, whether or not it can be used.
        auto found = frame(element);
        // A pill without a frame or width has no place on the bar and is dropped.
        if (!found || found->width() <= 0) return;
        PillCopy copy;
        copy.element = element;
        copy.frame = *found;
        // Four levels are enough to include texts nested inside the pill's groups without an
        // unbounded walk.
        copy.text = text(element, 4);
        // The identifier stands in when there is no description, so a copy always has a name to be
        // matched against a key.
        copy.name = readText(element, "AXDescription").value_or(*identifier);
        copy.bar = bar;
        copy.system = identifier->starts_with(systemPillPrefix);
        copy.identifier = *identifier;
        into.push_back(std::move(copy));
        return;
    }
    if (depth < 1) return;
    for (AXElement child : readChildren(element).value_or(std::vector<AXElement>{}))
        collectPills(child, bar, depth - 1, into);
}

std::vector<PillCopy> PillReader::pillElements() const {
    std::vector<PillCopy> out;
    // Counts on across hosts, so two top-level elements never share a bar number, even when they
    // belong to different applications.
    int counter = 0;
    for (AXElement host : pillHosts()) {
        const auto children = readChildren(host).value_or(std::vector<AXElement>{});
        std::vector<AXElement> bars, rest;
        for (AXElement child : children)
            (readText(child, "AXRole") == "AXMenuBar" ? bars : rest).push_back(child);
        // Menu bars go ahead of a host's other children. The order matters because pillCopies
        // takes its bar from the first pill found inside the rectangle.
        bars.insert(bars.end(), rest.begin(), rest.end());
        // A depth of 1 examines the top-level element itself and its direct children, and nothing
        // below.
        for (AXElement child : bars) collectPills(child, ++counter, 1, out);
    }
    return out;
}

// Gives the pills whose centre lies in the rectangle, reduced to one bar and then to the copies
// PillStack keeps, sorted from left to right. The held elements mark copies the caller already
// uses, which PillStack receives along with position and width.
std::vector<PillCopy> PillReader::pillCopies(const Rect& rect, const std::vector<AXElement>& held) const {
    std::vector<PillCopy> inside;
    for (auto& copy : pillElements())
        if (rect.contains({copy.frame.midX(), copy.frame.midY()})) inside.push_back(std::move(copy));
    if (!inside.empty()) {
        // Read before the sort, so this is the bar found first and not the leftmost one. Pills
        // from other bars over the same rectangle would otherwise be listed beside it.
        const int bar = inside.front().bar;
        std::erase_if(inside, [&](const PillCopy& copy) { return copy.bar != bar; });
    }
    std::vector<PillStack::Copy> stack;
    for (const auto& copy : inside)
        stack.push_back({copy.frame.minX(), copy.frame.width(), std::ranges::find(held, copy.element) != held.end()});
    std::vector<PillCopy> kept;
    // The kept indexes refer to the order of inside, so that list must not be reordered between
    // building the stack and this loop.
    for (auto index : PillStack::keep(stack)) kept.push_back(inside[index]);
    if (kept.size() < inside.size() && services.log)
        services.log("livemirror: " + std::to_string(inside.size() - kept.size()) +
                     " stacked pill copy(ies) dropped on the display at x=" + whole(rect.minX()) + " — " +
                     std::to_string(inside.size()) + " listed, " + std::to_string(kept.size()) + " slot(s)");
    std::ranges::stable_sort(kept, {}, [](const PillCopy& copy) { return copy.frame.minX(); });
    return kept;
}

// The names are built in the order of the copies, so the index found for the key fits both lists.
std::optional<PillCopy> PillReader::copy(const std::string& key, const std::vector<PillCopy>& copies) {
    std::vector<std::string> names;
    for (const auto& copy : copies) names.push_back(copy.name);
    auto index = PillKeys::index(key, names);
    if (!index) return std::nullopt;
    return copies[*index];
}

// Reads the pills afresh and prefers the kept element if it is still listed, then the key's match,
// then the leftmost pill. The last choice applies only without a key: a key that matches nothing
// must not press some other pill.
PillPress PillReader::pressPill(const std::optional<std::string>& key, std::optional<AXElement> kept,
                                const Rect& rect) const {
    const auto fresh = pillCopies(rect, {});
    std::optional<PillCopy> chosen;
    if (kept) {
        auto same = std::ranges::find(fresh, *kept, &PillCopy::element);
        if (same != fresh.end()) chosen = *same;
    }
    if (!chosen && key) chosen = copy(*key, fresh);
    if (!chosen && !key && !fresh.empty()) chosen = fresh.front();
    std::vector<std::string> parts;
    if (chosen) {
        services.accessibility->setMessagingTimeout(chosen->element, readTimeout);
        const AXError error = services.accessibility->performAction(chosen->element, "AXPress");
        if (error == AXErrorCode::success) return {"success (fresh pill)", chosen};
        // A failed press is noted and the kept element is tried next, so the text may read "fresh
        // pill error" with its code, then "kept pill success". The chosen copy is returned even
        // when its press failed.
        parts.push_back("fresh pill error " + std::to_string(error));
    } else {
        parts.emplace_back("no pill found");
    }
    // Reached also when no fresh pill was found, since a held element may still respond after it
    // has left the listing.
    if (kept) {
        services.accessibility->setMessagingTimeout(*kept, readTimeout);
        const AXError error = services.accessibility->performAction(*kept, "AXPress");
        parts.push_back(error == AXErrorCode::success ? "kept pill success" : "kept pill error " + std::to_string(error));
    }
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return {text, chosen};
}

std::optional<std::string> PillReader::liveActivityName(AXElement element, int depth) const {
    // A live activity without a description gives an empty name, not nothing, so it still counts
    // as found and ends the search.
    if (readText(element, "AXSubrole") == "AXLiveActivity") return readText(element, "AXDescription").value_or("");
    // The element itself is tested before this limit. Starting at 0, the search therefore covers
    // the window and four levels below it.
    if (depth > 3) return std::nullopt;
    for (AXElement child : readChildren(element).value_or(std::vector<AXElement>{}))
        if (auto name = liveActivityName(child, depth + 1)) return name;
    return std::nullopt;
}

// Collects the names of open cards and a diagnostic note that describes the windows of all hosts.
// A host that cannot be read is skipped, and the others still count.
PillCards PillReader::cardWindows() const {
    const auto hosts = pillHosts();
    if (hosts.empty()) return {false, {}, "no agent"};
    PillCards out;
    std::string hostNote = "ok";
    std::vector<std::string> descriptions;
    for (AXElement host : hosts) {
        services.accessibility->setMessagingTimeout(host, readTimeout);
        auto windows = services.accessibility->copyAttribute(host, "AXWindows");
        const auto* list = windows ? std::get_if<std::vector<AXElement>>(&*windows) : nullptr;
        if (!list) {
            // The note keeps the last error, and a later host that reads well does not set it back
            // to "ok". A value that is no list counts as a general failure.
            hostNote = "err " + std::to_string(windows ? AXErrorCode::failure : windows.error());
            continue;
        }
        for (AXElement window : *list) {
            const auto found = frame(window);
            if (!found) {
                descriptions.emplace_back("?");
                continue;
            }
            std::optional<std::string> fallback;
            if (auto title = readText(window, "AXTitle"); title && title->starts_with("harness-card-"))
                fallback = title->substr(13);
            std::string description = whole(found->minX()) + "," + whole(found->minY()) + " " + whole(found->width()) +
                                      "x" + whole(found->height());
            // Windows near the top of their display are the bar's own, never cards.
            if (found->minY() >= displayTop(*found) + 20) {
                auto name = liveActivityName(window, 0);
                // The title's name is used only when the search found no live activity at all; an
                // empty activity name is kept.
                if (!name) name = fallback;
                if (name) {
                    out.open = true;
                    out.names.push_back(*name);
                    description += "*" + *name;
                }
            }
            descriptions.push_back(std::move(description));
        }
    }
    std::string joined;
    for (const auto& description : descriptions) joined += (joined.empty() ? "" : "; ") + description;
    out.note = "ax " + hostNote + ", " + std::to_string(descriptions.size()) + " window(s) [" + joined + "]";
    return out;
}

// Finds the top of the display that holds a point one unit below the middle of the rectangle's
// upper edge. If no display holds it, the first one spanning the same x is taken, and 0 is the
// last resort.
double PillReader::displayTop(const Rect& rect) const {
    if (!services.displays) return 0;
    auto displays = services.displays->activeDisplays();
    if (displays.size() > 16) displays.resize(16);
    const Point probe{rect.midX(), rect.minY() + 1};
    for (const auto& display : displays)
        if (display.bounds.contains(probe)) return display.bounds.minY();
    // The right edge is excluded, so an x on the border of two adjoining displays belongs to the
    // right-hand one.
    for (const auto& display : displays)
        if (rect.midX() >= display.bounds.minX() && rect.midX() < display.bounds.maxX()) return display.bounds.minY();
    return 0;
}

// Right edge of the application's rightmost menu whose centre lies in the rectangle. Nothing is
// returned when the bar cannot be read or no menu lies inside, which differs from an edge at 0.
std::optional<double> PillReader::menusRight(std::int32_t pid, const Rect& rect) const {
    const AXElement app = services.accessibility->applicationElement(pid);
    auto bar = read(app, "AXMenuBar");
    const AXElement* menuBar = bar ? std::get_if<AXElement>(&*bar) : nullptr;
    if (!menuBar) return std::nullopt;
    auto children = readChildren(*menuBar);
    if (!children) return std::nullopt;
    std::optional<double> right;
    for (AXElement child : *children) {
        auto found = frame(child);
        if (!found || found->width() <= 0 || !rect.contains({found->midX(), found->midY()})) continue;
        right = std::max(right.value_or(found->maxX()), found->maxX());
    }
    return right;
}

// --- Trees ------------------------------------------------------------------------------------------------

void PillReader::nodes(AXElement element, int depth, MonotonicInstant deadline, std::vector<PillNode>& into,
                       bool& outOfTime) const {
    // Appends nodes with each parent ahead of its descendants. The flag is shared by the whole
    // recursion, so once time is up the outer loops stop at their next child too.
    for (AXElement child : readChildren(element).value_or(std::vector<AXElement>{})) {
        if (outOfTime || MonotonicClock::now() >= deadline) {
            outOfTime = true;
            return;
        }
        PillNode node;
        node.element = child;
        node.role = readText(child, "AXRole").value_or("");
        const auto identifier = readText(child, "AXIdentifier").value_or("");
        // The identifier is preferred as key, and the description serves when it is missing or
        // empty.
        node.key = identifier.empty() ? readText(child, "AXDescription").value_or("") : identifier;
        if (node.role == "AXStaticText") node.value = readText(child, "AXValue").value_or("");
        std::optional<std::vector<AXElement>> grandchildren;
        // Children are requested down to depth 5. A node at depth 6 is recorded as a leaf without
        // asking, which bounds the recursion.
        if (depth <= 5) grandchildren = readChildren(child);
        node.frame = frame(child).value_or(Rect{});
        node.isLeaf = !grandchildren || grandchildren->empty();
        into.push_back(std::move(node));
        // Must follow the push directly: back() is this child only until the recursion appends
        // more nodes.
        if (!into.back().isLeaf) nodes(child, depth + 1, deadline, into, outOfTime);
    }
}

std::vector<std::optional<PillTree>> PillReader::trees(const std::vector<AXElement>& elements,
                                                       const std::vector<std::optional<PillTree>>& previous,
                                                       bool full) const {
    // Holds one entry for each handled element, empty when its read failed, so results can be
    // matched by index. Elements beyond the shorter input are not handled.
    std::vector<std::optional<PillTree>> out;
    const std::size_t count = std::min(elements.size(), previous.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A probe sees only the pill's place, its width and its texts. Images that change inside
        // an unchanged frame need a full read to show up.
        if (!full && previous[i]) {
            auto probed = quick(*previous[i], elements[i]);
            if (std::holds_alternative<PillProbe::Same>(probed)) {
                out.push_back(previous[i]);
                continue;
            }
            if (auto* values = std::get_if<std::vector<std::string>>(&probed)) {
                out.push_back(previous[i]->withValues(*values));
                continue;
            }
        }
        auto found = frame(elements[i]);
        if (!found || found->width() <= 0) {
            out.emplace_back();
            continue;
        }
        // The deadline is set anew for each element, so one slow pill does not use up the time of
        // the next. Three requests that each wait 0.6 seconds already exceed it.
        const auto deadline = MonotonicClock::now() + 1500ms;
        PillTree tree{elements[i], *found, {}};
        bool outOfTime = false;
        nodes(elements[i], 0, deadline, tree.nodes, outOfTime);
        // A read that ran out of time is thrown away, never kept in part.
        if (outOfTime || MonotonicClock::now() >= deadline) out.emplace_back();
        else out.push_back(std::move(tree));
    }
    return out;
}

// Decides cheaply whether an earlier tree still holds: Same, a list of new text values, or Reread
// when the element differs, has moved or resized, or fails to answer.
PillProbe::Quick PillReader::quick(const PillTree& tree, AXElement element) const {
    if (element != tree.pill) return PillProbe::Reread{};
    auto found = frame(element);
    if (!found) return PillProbe::Reread{};
    if (std::abs(found->minX() - tree.frame.minX()) >= 0.05 || std::abs(found->minY() - tree.frame.minY()) >= 0.05 ||
        std::abs(found->width() - tree.frame.width()) >= 0.05)
        return PillProbe::Reread{};
    std::vector<std::string> values;
    for (const auto& node : tree.staticTextNodes()) {
        auto value = readText(node.element, "AXValue");
        // One unreadable text forces a full read, because the values are matched by position and a
        // gap would shift the later ones.
        if (!value) return PillProbe::Reread{};
        values.push_back(std::move(*value));
    }
    bool same = true;
    const auto nodes = tree.staticTextNodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) same = same && nodes[i].value == values[i];
    if (same) return PillProbe::Same{};
    return values;
}

} // namespace trelis
