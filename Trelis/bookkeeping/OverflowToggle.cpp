/*
 * Drives the overflow button in the menu-bar agent's extras bar from outside its process:
 * Accessibility finds it, its label tells its state, and a mouse click at its centre changes that
 * state. Lookups give nothing when the agent is not running. Around a pass, expandForPass opens
 * the toggle and hands it back, and collapseAfterPass takes it to shut it again. Both share a
 * stored flag with collapseIfLeftExpanded, which finishes a collapse that an earlier pass could
 * not.
 */
#include "Trelis/bookkeeping/OverflowToggle.h"

#include "TrelisEngine/ItemMover.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis::OverflowToggle {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view leftExpandedKey = "trelis.overflowLeftExpanded";

std::string trimmed(std::string text) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::optional<std::int32_t> agentPID(const Context& context) {
    if (!context.services.workspace) return std::nullopt;
    for (const auto& app : context.services.workspace->runningApplications())
        if (app.bundleIdentifier == TrelisBundle::menuBarAgentID) return app.processIdentifier;
    return std::nullopt;
}

template <typename T> std::optional<T> read(const Context& context, AXElement element, std::string_view attribute) {
    auto value = context.services.accessibility->copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (auto* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

std::string roleAt(const Context& context, Point point) {
    auto& ax = *context.services.accessibility;
    auto hit = ax.elementAtPosition(ax.systemWideElement(), static_cast<float>(point.x), static_cast<float>(point.y));
    if (!hit) return "nothing";
    return read<std::string>(context, *hit, "AXRole").value_or("nothing");
}

} // namespace

// Starts from the English labels that Labels is built with and adds to them. A level of the table
// with the wrong type is skipped by itself, so one bad language costs neither the others nor the
// English pair.
Labels labelsFrom(const std::optional<DefaultsValue>& table) {
    Labels labels;
    if (!table) return labels;
    const auto* languages = table->get<DefaultsValue::Dictionary>();
    if (!languages) return labels;
    for (const auto& [language, entries] : *languages) {
        const auto* texts = entries.get<DefaultsValue::Dictionary>();
        if (!texts) continue;
        if (auto found = texts->find("menuBar.showOverflowItemsAccessibilityLabel"); found != texts->end())
            if (const auto* text = found->second.get<std::string>()) labels.show.insert(*text);
        if (auto found = texts->find("menuBar.hideOverflowItemsAccessibilityLabel"); found != texts->end())
            if (const auto* text = found->second.get<std::string>()) labels.hide.insert(*text);
    }
    return labels;
}

// The label names what a press would do, so it reads the other way round: "Hide Menu Bar Items "
// loses its trailing space, is found in the hide set and gives true, expanded. The hide set is
// asked first and wins if a text is in both.
std::optional<bool> state(const Labels& labels, std::string label) {
    label = trimmed(std::move(label));
    if (labels.hide.contains(label)) return true;
    if (labels.show.contains(label)) return false;
    return std::nullopt;
}

// An unreadable description and a label in neither set both give an empty result, which click
// takes to mean that the toggle is gone.
std::optional<bool> state(const Context& context, AXElement element) {
    auto description = read<std::string>(context, element, "AXDescription");
    if (!description) return std::nullopt;
    return state(context.labels, *description);
}

std::optional<Rect> frame(const Context& context, AXElement element) {
    auto position = read<Point>(context, element, "AXPosition");
    auto size = read<Size>(context, element, "AXSize");
    if (!position || !size) return std::nullopt;
    return Rect::make(position->x, position->y, size->width, size->height);
}

// Children whose label is no toggle label are passed over. With `all` false the walk ends at the
// first match, which spares the remaining children their Accessibility calls.
std::vector<Toggle> toggles(const Context& context, AXElement application, bool all) {
    std::vector<Toggle> found;
    auto& ax = *context.services.accessibility;
    auto bar = read<AXElement>(context, application, "AXExtrasMenuBar");
    if (!bar) return found;
    ax.setMessagingTimeout(*bar, messagingTimeout);
    auto children = read<std::vector<AXElement>>(context, *bar, "AXChildren").value_or(std::vector<AXElement>{});
    for (const auto& child : children) {
        ax.setMessagingTimeout(child, messagingTimeout);
        auto expanded = state(context, child);
        if (!expanded) continue;
        found.push_back({child, frame(context, child).value_or(Rect{}), *expanded});
        if (!all) break;
    }
    return found;
}

// Fallback that probes points instead of walking the tree, on the first display alone: from its
// middle to 200 points short of its right edge, every 3 points, at a height of 12. On a display
// from 0 to 1440 that is x = 720, 723 … 1239, or 174 hit tests at most.
std::optional<Toggle> scanForToggle(const Context& context, AXElement application) {
    if (!context.services.displays) return std::nullopt;
    auto all = context.services.displays->activeDisplays();
    if (all.empty()) return std::nullopt;
    const Rect screen = all.front().bounds;
    for (double x = screen.midX(); x < screen.maxX() - 200; x += 3) {
        auto hit = context.services.accessibility->elementAtPosition(application, static_cast<float>(x), 12.0f);
        if (!hit) continue;
        if (read<std::string>(context, *hit, "AXRole") != "AXButton") continue;
        auto expanded = state(context, *hit);
        if (!expanded) continue;
        return Toggle{*hit, frame(context, *hit).value_or(Rect{}), *expanded};
    }
    return std::nullopt;
}

std::optional<Toggle> find(const Context& context) {
    auto pid = agentPID(context);
    if (!pid) return std::nullopt;
    auto application = context.services.accessibility->applicationElement(*pid);
    auto first = toggles(context, application, false);
    if (!first.empty()) return first.front();
    return scanForToggle(context, application);
}

std::vector<Toggle> allToggles(const Context& context) {
    auto pid = agentPID(context);
    if (!pid) return {};
    auto application = context.services.accessibility->applicationElement(*pid);
    context.services.accessibility->setMessagingTimeout(application, messagingTimeout);
    return toggles(context, application, true);
}

// Collects the toggles and the other elements in the agent's windows whose centre lies inside
// `within`; an item straddling the edge counts by its midpoint.
std::vector<Rect> frames(const Context& context, const Rect& within) {
    std::vector<Rect> result;
    auto pid = agentPID(context);
    if (!pid) return result;
    auto& ax = *context.services.accessibility;
    auto application = ax.applicationElement(*pid);
    ax.setMessagingTimeout(application, messagingTimeout);
    auto centred = [&](const Rect& r) { return within.contains({r.midX(), r.midY()}); };
    for (const auto& toggle : toggles(context, application, true))
        if (toggle.frame.width() > 0 && centred(toggle.frame)) result.push_back(toggle.frame);
    auto windows = read<std::vector<AXElement>>(context, application, "AXChildren").value_or(std::vector<AXElement>{});
    for (const auto& window : windows) {
        ax.setMessagingTimeout(window, messagingTimeout);
        auto windowFrame = frame(context, window);
        if (!windowFrame || !centred(*windowFrame)) continue;
        auto children = read<std::vector<AXElement>>(context, window, "AXChildren").value_or(std::vector<AXElement>{});
        for (const auto& child : children) {
            ax.setMessagingTimeout(child, messagingTimeout);
            if (state(context, child)) continue;
            auto childFrame = frame(context, child);
            if (!childFrame || !(childFrame->width() > 0) || !centred(*childFrame)) continue;
            if (std::ranges::find(result, *childFrame) == result.end()) result.push_back(*childFrame);
        }
    }
    return result;
}

// Returns true once the toggle reads as wanted, after at most two clicks. The arguments are taken
// by value because the coroutine uses them after it has been suspended.
Task<bool> click(Context context, AXElement element, bool expand, Rect fallback) {
    // A click flips the toggle, so one that already reads as wanted must not be clicked.
    if (auto now = state(context, element); now && *now == expand) co_return true;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Read anew for each attempt, since the bar may have shifted; with neither a frame nor a
        // fallback there is no point to aim at.
        Rect target = frame(context, element).value_or(fallback);
        if (target == Rect{}) co_return false;
        const Point aim{target.midX(), target.midY()};
        // A ghost's catcher over the toggle would take the click meant for it.
        if (context.ghostsPassClicks) context.ghostsPassClicks(true);
        co_await sleepFor(40ms);
        context.log("overflow«: click " + std::to_string(attempt) + " at " + whole(aim.x) + "," + whole(aim.y) + " → " +
                    roleAt(context, aim));
        std::optional<std::int32_t> owner;
        if (auto pid = context.services.accessibility->pid(element); pid && *pid >= 1) owner = *pid;
        // Named locals stay alive in the coroutine's frame until the awaited click has finished.
        const ItemMover::Context mover{context.services, context.log};
        const std::vector<Point> alternates;
        auto clicking = ItemMover::shieldedClick(mover, aim, alternates, MouseButton::left, owner);
        auto clicked = co_await std::move(clicking);
        if (clicked.waited)
            context.log("overflow«: click " + std::to_string(attempt) + " waited " + std::to_string(*clicked.waited) +
                        "ms for the hidden bar to come down");
        // Taken back before the outcome is read, so that both returns below leave the catchers
        // taking the mouse again.
        if (context.ghostsPassClicks) context.ghostsPassClicks(false);
        co_await sleepFor(700ms);
        auto after = state(context, element);
        context.log("overflow«: click " + std::to_string(attempt) + " → " +
                    (!after ? "gone" : *after ? "expanded" : "collapsed"));
        // A toggle that no longer reads as one counts as collapsed: success when shutting, failure
        // when opening.
        if (!after) co_return !expand;
        if (*after == expand) co_return true;
    }
    co_return false;
}

// Acts only when the flag is set, so an expansion the user made is left alone. If no toggle is
// found or the collapse fails, the flag stays for the next call.
Task<void> collapseIfLeftExpanded(Context context) {
    if (!context.defaults->boolValue(leftExpandedKey).value_or(false)) co_return;
    auto toggle = find(context);
    if (!toggle) co_return;
    if (toggle->expanded) {
        context.log("overflow«: left expanded by an earlier pass — collapsing");
        auto clicking = click(context, toggle->element, false, toggle->frame);
        bool done = co_await std::move(clicking);
        if (done) context.defaults->remove(leftExpandedKey);
    } else {
        // It is collapsed already; a flag left behind would make a later expansion by the user
        // look like ours.
        context.defaults->remove(leftExpandedKey);
    }
}

// A returned toggle is a duty to collapse it afterwards. Empty means there is nothing to undo: no
// toggle, a click that failed, or an expansion by the user.
Task<std::optional<Toggle>> expandForPass(Context context) {
    auto toggle = find(context);
    if (!toggle) {
        context.log("overflow«: no toggle on the bar");
        co_return std::nullopt;
    }
    if (!toggle->expanded) {
        auto clicking = click(context, toggle->element, true, toggle->frame);
        bool done = co_await std::move(clicking);
        if (!done) co_return std::nullopt;
        context.defaults->set(leftExpandedKey, true);
        // The copy still says collapsed, as it was read before the click; collapseAfterPass reads
        // the state again and does not rely on it.
        co_return toggle;
    }
    if (context.defaults->boolValue(leftExpandedKey).value_or(false)) {
        context.log("overflow«: already expanded (left by an earlier pass) — collapses after");
        co_return toggle;
    }
    context.log("overflow«: already expanded by the user — left as is");
    co_return std::nullopt;
}

Task<void> collapseAfterPass(Context context, Toggle toggle) {
    // Not only a vanished toggle but also a collapsed one falls through to the log line; the flag
    // then stays, and collapseIfLeftExpanded can clear it later.
    auto now = state(context, toggle.element);
    if (now && *now) {
        auto clicking = click(context, toggle.element, false, toggle.frame);
        bool done = co_await std::move(clicking);
        if (done) context.defaults->remove(leftExpandedKey);
        co_return;
    }
    context.log("overflow«: gone after the pass — collapses at the next pass that finds it");
}

} // namespace trelis::OverflowToggle
