#include "TrelisEngine/ItemEnumerator.h"

#include "TrelisEngine/OwnProcessAX.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/StandInMatch.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

namespace trelis {

namespace {

// The messaging timeout set on the agent's application element, and in `listsStatusItem` on each
// element before it is read.
constexpr double agentTimeout = 0.25;
const std::string agentBundleID(TrelisBundle::menuBarAgentID);

// Place numbers: each frame's rank by minX, equal minX keeping list order.
std::vector<int> placeNumbers(const std::vector<Rect>& frames) {
    // Sorts indexes instead of frames, then inverts the order so that the result runs parallel to
    // the input. Left edges 300, 100, 200 sort to indexes 1, 2, 0 and give the places 2, 0, 1.
    std::vector<std::size_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return frames[a].minX() < frames[b].minX(); });
    std::vector<int> places(frames.size());
    for (std::size_t rank = 0; rank < order.size(); ++rank) places[order[rank]] = static_cast<int>(rank);
    return places;
}

// Left edges up to and including 0.5 apart count as one place: 100 and 100.5 do, 100 and 101 do
// not. Each pair is compared because the frames come unsorted. Numbering such a pair by place
// would be arbitrary, so callers ask this first.
bool twoAtOnePlace(const std::vector<Rect>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j)
            if (std::abs(frames[i].minX() - frames[j].minX()) <= 0.5) return true;
    return false;
}

std::string itemName(int place) { return "Item-" + std::to_string(place); }

std::string lastPathComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

} // namespace

ItemEnumerator::ItemEnumerator(DesktopServices services, LogSink log) : services(services), log(std::move(log)) {}

Task<std::vector<RawItem>> ItemEnumerator::snapshotItems() {
    co_await on(queue);
    co_return walkNow();
}

// Each recorded frame carries the slot of its identity, so the frames of merged copies gather
// under one key. The result describes the latest walk and is empty when that walk found no items.
Task<ItemEnumerator::Copies> ItemEnumerator::lastCopies() {
    co_await on(queue);
    Copies copies;
    for (const auto& [slot, frame] : copiesOfLastWalk.frames) copies[copiesOfLastWalk.ids[slot]].push_back(frame);
    co_return copies;
}

std::expected<AXValue, AXError> ItemEnumerator::read(AXElement element, std::int32_t owner,
                                                     std::string_view attribute) {
    return axCopyAttribute(services, element, attribute, owner);
}

// A failed read and a value of another type both come back as none; callers cannot tell them
// apart. The frame and children readers below follow the same rule.
std::optional<std::string> ItemEnumerator::readText(AXElement element, std::int32_t owner, std::string_view attribute) {
    auto value = read(element, owner, attribute);
    if (!value) return std::nullopt;
    if (auto text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

std::optional<Rect> ItemEnumerator::readFrame(AXElement element, std::int32_t owner) {
    auto value = read(element, owner, "AXFrame");
    if (!value) return std::nullopt;
    if (auto frame = std::get_if<Rect>(&*value)) return *frame;
    return std::nullopt;
}

std::optional<std::vector<AXElement>> ItemEnumerator::readChildren(AXElement element, std::int32_t owner) {
    auto value = read(element, owner, "AXChildren");
    if (!value) return std::nullopt;
    if (auto children = std::get_if<std::vector<AXElement>>(&*value)) return std::move(*children);
    return std::nullopt;
}

// A process that cannot be read becomes 0, which callers treat as no process through their checks
// for a pid of at least 1.
std::int32_t ItemEnumerator::ownerOf(AXElement element) { return services.accessibility->pid(element).value_or(0); }

std::optional<AXElement> ItemEnumerator::agentApplication() {
    if (agentElement) {
        // The cached element is used only while its pid still belongs to the agent's bundle. An
        // agent that was restarted has another pid, and the old number may have gone to another
        // program, so a mismatch leads to a new search.
        auto app = services.workspace->runningApplication(agentPID);
        if (app && app->bundleIdentifier == agentBundleID) return agentElement;
    }
    for (const auto& app : services.workspace->runningApplications()) {
        if (app.bundleIdentifier != agentBundleID) continue;
        auto element = services.accessibility->applicationElement(app.processIdentifier);
        // Set before the element is cached, so later walks that reuse it need not set it again.
        services.accessibility->setMessagingTimeout(element, agentTimeout);
        agentElement = element;
        agentPID = app.processIdentifier;
        return element;
    }
    return std::nullopt;
}

std::vector<RawItem> ItemEnumerator::walkNow() {
    // The last walk's state goes first, before any early return, so a failed walk leaves no old
    // copies for `lastCopies` and no facts about a pid that may since have been reused.
    copiesOfLastWalk.ids.clear();
    copiesOfLastWalk.frames.clear();
    walkProcesses.clear();
    auto agent = agentApplication();
    if (!agent) {
        noteEmpty("MenuBarAgent not running");
        return {};
    }
    // The agent's own children are read in place: the agent is never this process.
    auto children = services.accessibility->copyAttribute(*agent, "AXChildren");
    const std::vector<AXElement>* windows = children ? std::get_if<std::vector<AXElement>>(&*children) : nullptr;
    if (!windows) {
        // A read that succeeds but holds something other than a list of elements is logged with
        // the success code.
        AXError error = children ? AXErrorCode::success : children.error();
        noteEmpty("agent tree unreadable (AXError " + std::to_string(error) + ")");
        return {};
    }
    ExtrasCache cache;
    std::vector<WalkEntry> entries;
    for (AXElement window : *windows) {
        // An unreadable role is none, which also differs from "AXWindow", so such a child is
        // passed over.
        if (readText(window, agentPID, "AXRole") != "AXWindow") continue;
        auto elements = readChildren(window, agentPID);
        if (!elements) continue;
        // The whole window is described before anything is named by position, because a place
        // number needs the frames of all siblings. An element that could not be described stays as
        // none and is skipped in `assembleWindow`.
        std::vector<std::optional<Described>> descriptions;
        descriptions.reserve(elements->size());
        for (AXElement element : *elements) descriptions.push_back(describe(element, cache));
        assembleWindow(std::move(descriptions), cache, entries);
    }
    dropStandInsOnButtons(entries);
    auto result = mergeCopies(std::move(entries), copiesOfLastWalk);
    if (result.empty()) {
        noteEmpty("agent tree has " + std::to_string(windows->size()) + " window(s), no items");
    } else {
        noteEmpty(std::nullopt);
    }
    return result;
}

namespace {

std::optional<std::string> textOf(std::expected<AXValue, AXError>& value) {
    if (!value) return std::nullopt;
    // The text is moved out, so each answer may be asked for its text only once.
    if (auto text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

// A bar element's frame and children, and each child's role and names, each asked in one read.
constexpr std::array<std::string_view, 2> elementAttributes{"AXFrame", "AXChildren"};
// `readChildTexts` takes the answers by index, so this order must match the order of the fields it
// fills: role, title, identifier, description.
constexpr std::array<std::string_view, 4> childAttributes{"AXRole", "AXTitle", "AXIdentifier", "AXDescription"};
constexpr std::array<std::string_view, 2> grandchildAttributes{"AXRole", "AXIdentifier"};
// An application's children and extras bar, and each item on that bar, in one read each.
constexpr std::array<std::string_view, 2> applicationAttributes{"AXChildren", "AXExtrasMenuBar"};
constexpr std::array<std::string_view, 2> extraAttributes{"AXTitle", "AXFrame"};

} // namespace

ItemEnumerator::ChildTexts ItemEnumerator::readChildTexts(AXElement child, std::int32_t owner) {
    auto values = axCopyAttributes(services, child, childAttributes, owner);
    return {textOf(values[0]), textOf(values[1]), textOf(values[2]), textOf(values[3])};
}

std::optional<ItemEnumerator::Described> ItemEnumerator::describe(AXElement element, ExtrasCache& cache) {
    // The bar's elements are the agent's; what they hold may belong to any process.
    auto values = axCopyAttributes(services, element, elementAttributes, agentPID);
    // Points into `values`, which therefore has to live as long as the frame is used. An element
    // without a frame has no place, so it can be neither numbered nor compared, and it is given up
    // here.
    const Rect* frame = values[0] ? std::get_if<Rect>(&*values[0]) : nullptr;
    if (!frame) {
        skipped("no AXFrame", std::nullopt, readText(element, agentPID, "AXRole"));
        return std::nullopt;
    }
    std::vector<AXElement> children;
    if (values[1])
        if (auto list = std::get_if<std::vector<AXElement>>(&*values[1])) children = std::move(*list);
    // Buffers kept between calls to save allocations. They are cleared for each element and filled
    // in step, so entry i of both belongs to child i.
    std::vector<ChildTexts>& texts = childTexts;
    std::vector<std::int32_t>& owners = childOwners;
    texts.clear();
    owners.clear();
    for (AXElement child : children) {
        const std::int32_t owner = ownerOf(child);
        owners.push_back(owner);
        texts.push_back(readChildTexts(child, owner));
        const auto& role = texts.back().role;
        if (role == "AXApplication") {
            const auto& appName = texts.back().title;
            std::int32_t pid = owner;
            // Without a bundle there is nothing to build an identity from. The whole element is
            // given up here, and its later children are not tried.
            const HostBundle* host = pid >= 1 ? hostBundle(pid) : nullptr;
            if (!host) {
                skipped("no bundle id for AXApplication", pid, "AXApplication");
                return std::nullopt;
            }
            auto cached = cache.find(pid);
            if (cached == cache.end()) cached = cache.emplace(pid, statusExtras(child, pid)).first;
            Described described;
            if (cached->second.naming.kind == StandInNaming::Kind::named) {
                described.kind = Described::Kind::namedStandIn;
                described.item = RawItem{ItemID::status(host->id, cached->second.naming.name), *frame, appName,
                                         host->bundleless, pid};
            } else {
                described.kind = Described::Kind::standIn;
                described.standIn = StandIn{*frame, appName, *host, pid};
            }
            return described;
        }
        if (role == "AXGroup") {
            // The first menu bar item with an identifier decides. The item takes the agent's
            // bundle and pid but the frame of the outer element, as no frame is asked of the
            // grandchild. A group without such an item does not end the search.
            for (AXElement grandchild : readChildren(child, owner).value_or(std::vector<AXElement>{})) {
                auto read = axCopyAttributes(services, grandchild, grandchildAttributes, owner);
                if (textOf(read[0]) != "AXMenuBarItem") continue;
                auto identifier = textOf(read[1]);
                if (!identifier) continue;
                Described described;
                described.item = RawItem{ItemID::status(agentBundleID, *identifier), *frame, std::nullopt, false, agentPID};
                return described;
            }
            continue;
        }
        if (role == "AXButton") {
            // A button whose process has no bundle yields nothing, and the loop goes on to the
            // next child.
            if (auto leaf = leafItem(owner, *frame, texts.back())) {
                Described described;
                described.item = std::move(leaf->first);
                described.untitled = leaf->second;
                return described;
            }
        }
    }
    // Reached only after the first loop ran through all children, so `children`, `owners` and
    // `texts` have equal length here.
    for (std::size_t index = 0; index < children.size(); ++index) {
        std::int32_t pid = owners[index];
        // The agent's own children are left out, since they would be taken for items of another
        // application and named under the agent's bundle.
        if (pid <= 0 || pid == agentPID) continue;
        if (auto leaf = leafItem(pid, *frame, texts[index])) {
            const auto& role = texts[index].role;
            logOnce("enumerate: fallback — role=" + (role && !role->empty() ? *role : std::string("?")) + " → " +
                        leaf->first.id.rawValue(),
                    pid);
            Described described;
            described.item = std::move(leaf->first);
            described.untitled = leaf->second;
            return described;
        }
    }
    std::string list = "[";
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) list += ", ";
        const auto& role = texts[index].role;
        list += "\"" + (role && !role->empty() ? *role : std::string("?")) + "\"";
    }
    // An element whose children could not be read also ends here, with an empty list in the line.
    list += "]";
    skipped("unrecognized children " + list, std::nullopt, std::nullopt);
    return std::nullopt;
}

// Builds an item from one child's texts and the outer element's frame. The flag in the pair says
// that the name is a placeholder, which `assembleWindow` may replace by a place number.
std::optional<std::pair<RawItem, bool>> ItemEnumerator::leafItem(std::int32_t pid, const Rect& frame,
                                                                  const ChildTexts& texts) {
    const HostBundle* host = pid > 0 ? hostBundle(pid) : nullptr;
    if (!host) {
        skipped("no bundle id for leaf", pid, texts.role);
        return std::nullopt;
    }
    std::optional<std::string> title;
    // The first text that is present and not empty wins, in the order title, identifier,
    // description. An empty title with the identifier "clock" gives "clock".
    for (const auto* text : {&texts.title, &texts.identifier, &texts.description}) {
        if (*text && !(*text)->empty()) {
            title = *text;
            break;
        }
    }
    bool untitled = false;
    if (!title) {
        // An untitled item of this host can still be named from the host's own extras bar. A name
        // found this way is not flagged as untitled, so it is not renumbered later.
        if (host->id == TrelisBundle::systemUIServerID) {
            auto extras = statusExtras(services.accessibility->applicationElement(pid), pid);
            if (extras.naming.kind == StandInNaming::Kind::named) title = extras.naming.name;
        }
        if (!title) {
            // The same text as `itemName(0)`, so a lone untitled button and the leftmost of
            // several have the same identity.
            title = "Item-0";
            untitled = true;
        }
    }
    return std::pair{RawItem{ItemID::status(host->id, *title), frame, processFacts(pid).appName, host->bundleless, pid},
                     untitled};
}

// Looks a process up once per walk and remembers a failed lookup too, as facts without a host. The
// reference is into `walkProcesses`, which the next walk clears, so it must not be kept beyond the
// walk.
const ItemEnumerator::ProcessFacts& ItemEnumerator::processFacts(std::int32_t pid) {
    auto found = walkProcesses.find(pid);
    if (found == walkProcesses.end()) {
        auto app = services.workspace->runningApplication(pid);
        found = walkProcesses.emplace(pid, ProcessFacts{}).first;
        // Takes the bundle identifier out of `app` by moving it; only the name is read from `app`
        // afterwards.
        found->second.host = findHostBundle(pid, app);
        if (app) found->second.appName = std::move(app->localizedName);
    }
    return found->second;
}

const ItemEnumerator::HostBundle* ItemEnumerator::hostBundle(std::int32_t pid) {
    const auto& host = processFacts(pid).host;
    return host ? &*host : nullptr;
}

std::optional<ItemEnumerator::HostBundle> ItemEnumerator::findHostBundle(std::int32_t pid,
                                                                          std::optional<RunningApplication>& app) {
    // The plain case. What follows is for a process without a bundle identifier of its own, which
    // is credited to the application whose folder holds its executable.
    if (app && app->bundleIdentifier) return HostBundle{std::move(*app->bundleIdentifier), false};
    std::optional<std::string> location = app ? app->executablePath : std::nullopt;
    if (!location) location = services.workspace->processPath(pid);
    if (!location) return std::nullopt;
    std::filesystem::path at = std::filesystem::path(*location).lexically_normal();
    std::size_t steps = static_cast<std::size_t>(std::distance(at.begin(), at.end()));
    // Climbs from the executable towards the root. For /Applications/Foo.app/Contents/MacOS/tool
    // it passes tool, MacOS and Contents and stops at Foo.app. The innermost .app folder with an
    // identifier wins; one without an identifier is passed over. The step count bounds the loop by
    // the number of path parts.
    for (std::size_t step = 0; step < steps && !at.empty() && at != at.root_path(); ++step, at = at.parent_path()) {
        if (at.extension() != ".app") continue;
        auto identifier = services.workspace->bundleIdentifier(at.string());
        if (!identifier) continue;
        std::string executable = app && app->executablePath ? lastPathComponent(*app->executablePath) : "?";
        logOnce("enumerate: bundle-less host → " + *identifier + " (" + executable + ")", pid);
        // True marks the item as belonging to a process that has no bundle identifier itself.
        return HostBundle{*identifier, true};
    }
    return std::nullopt;
}

std::vector<std::string> ItemEnumerator::systemUIServerExtras() {
    std::vector<std::string> names;
    if (!services.preferences) return names;
    auto value = services.preferences->copyValue(std::string(TrelisBundle::systemUIServerID), "menuExtras");
    const DefaultsValue::Array* list = value ? value->get<DefaultsValue::Array>() : nullptr;
    if (!list) return names;
    for (const auto& entry : *list) {
        auto path = entry.get<std::string>();
        // One entry that is not a text voids the whole list, including the names already gathered.
        if (!path) return {};
        std::string name = lastPathComponent(*path);
        // Removes each ".menu" in the name, so a path ending in Clock.menu gives Clock.
        for (auto found = name.find(".menu"); found != std::string::npos; found = name.find(".menu"))
            name.erase(found, 5);
        names.push_back(name);
    }
    return names;
}

// An application's own extras bar and its items are the application's.
ItemEnumerator::StatusExtras ItemEnumerator::statusExtras(AXElement application, std::int32_t pid) {
    auto values = axCopyAttributes(services, application, applicationAttributes, pid);
    std::vector<AXElement> menuBars;
    if (values[0])
        if (auto children = std::get_if<std::vector<AXElement>>(&*values[0]))
            for (AXElement child : *children)
                if (readText(child, pid, "AXRole") == "AXMenuBar") menuBars.push_back(child);
    std::optional<AXElement> bar;
    if (values[1])
        if (auto element = std::get_if<AXElement>(&*values[1])) bar = *element;
    if (!bar) {
        // Without an extras bar attribute, the menu bars that hold at least one menu extra are
        // candidates, and the narrowest is taken. One with an unreadable frame counts as
        // infinitely wide: it is accepted when it comes first but gives way to a candidate of
        // known width.
        double narrowest = std::numeric_limits<double>::infinity();
        for (AXElement candidate : menuBars) {
            bool hasExtra = false;
            for (AXElement child : readChildren(candidate, pid).value_or(std::vector<AXElement>{}))
                if (readText(child, pid, "AXSubrole") == "AXMenuExtra") hasExtra = true;
            if (!hasExtra) continue;
            auto frame = readFrame(candidate, pid);
            double width = frame ? frame->width() : std::numeric_limits<double>::infinity();
            if (!bar || width < narrowest) {
                bar = candidate;
                narrowest = width;
            }
        }
    }
    if (!bar) return {StandInNaming::unread(), {}};
    auto children = readChildren(*bar, pid).value_or(std::vector<AXElement>{});
    std::vector<std::optional<std::string>> titles;
    std::vector<std::optional<Rect>> frames;
    for (AXElement child : children) {
        auto read = axCopyAttributes(services, child, extraAttributes, pid);
        auto title = textOf(read[0]);
        // An empty title is stored as none, so that it counts as untitled in the comparisons and
        // numbering below.
        titles.push_back(title && !title->empty() ? title : std::nullopt);
        const Rect* frame = read[1] ? std::get_if<Rect>(&*read[1]) : nullptr;
        frames.push_back(frame ? std::optional<Rect>(*frame) : std::nullopt);
    }
    const HostBundle* host = pid >= 1 ? hostBundle(pid) : nullptr;
    // This host gets one name made of all its titles joined with ", ", such as "A, B". Untitled
    // items are filled up from the stored preference list, by at most as many names as are
    // missing.
    if (host && host->id == TrelisBundle::systemUIServerID) {
        std::vector<std::string> names;
        for (const auto& title : titles)
            if (title) names.push_back(*title);
        std::size_t missing = titles.size() - names.size();
        if (missing >= 1) {
            auto listed = systemUIServerExtras();
            for (std::size_t index = 0; index < std::min(missing, listed.size()); ++index) names.push_back(listed[index]);
        }
        if (names.empty()) return {StandInNaming::named("Item-0"), {}};
        std::string joined;
        for (std::size_t index = 0; index < names.size(); ++index) joined += (index ? ", " : "") + names[index];
        return {StandInNaming::named(joined), {}};
    }
    if (children.empty()) return {StandInNaming::unread(), {}};
    bool allEqual = std::all_of(titles.begin(), titles.end(), [&](const auto& title) { return title == titles.front(); });
    if (children.size() == 1 || allEqual) return {StandInNaming::named(titles.front().value_or("Item-0")), {}};
    StatusExtras extras{StandInNaming::byPosition(), {}};
    for (std::size_t index = 0; index < children.size(); ++index)
        extras.items.push_back({titles[index], frames[index]});
    return extras;
}

// The result runs parallel to `frames`; none means that no name could be settled for that frame.
// The items matter only for naming by position.
std::vector<std::optional<std::string>> ItemEnumerator::standInNames(const std::vector<Rect>& frames,
                                                                     const StandInNaming& naming,
                                                                     const std::vector<ExtrasItem>& items) {
    std::vector<std::optional<std::string>> names(frames.size());
    if (frames.empty()) return names;
    switch (naming.kind) {
    case StandInNaming::Kind::unread: {
        // A lone icon is "Item-0" wherever it sits. Several are numbered from the left, unless two
        // share a place; then all stay unnamed, because the numbers of that pair could swap from
        // one walk to the next.
        if (frames.size() == 1) {
            names[0] = itemName(0);
            return names;
        }
        if (twoAtOnePlace(frames)) return names;
        auto places = placeNumbers(frames);
        for (std::size_t index = 0; index < frames.size(); ++index) names[index] = itemName(places[index]);
        return names;
    }
    case StandInNaming::Kind::named: {
        // Frames at one place all keep the title, and so share an identity that `mergeCopies`
        // folds into one item.
        if (frames.size() == 1 || twoAtOnePlace(frames)) {
            std::fill(names.begin(), names.end(), naming.name);
            return names;
        }
        auto places = placeNumbers(frames);
        // Only the leftmost keeps the title. Left edges 300 and 100 with the title "A" give
        // "Item-1" and "A".
        for (std::size_t index = 0; index < frames.size(); ++index)
            names[index] = places[index] == 0 ? naming.name : itemName(places[index]);
        return names;
    }
    case StandInNaming::Kind::byPosition: {
        std::vector<std::optional<Rect>> itemFrames;
        for (const auto& item : items) itemFrames.push_back(item.frame);
        // Gives for each frame the index of the item it belongs to, or none.
        auto matched = StandInMatch::match(frames, itemFrames);
        // Untitled items are numbered by their place among the untitled ones (frameless last).
        std::vector<std::size_t> untitled;
        for (std::size_t index = 0; index < items.size(); ++index)
            if (!items[index].title) untitled.push_back(index);
        // Two items without frames compare as equal, so the stable sort leaves them in bar order.
        std::stable_sort(untitled.begin(), untitled.end(), [&](std::size_t a, std::size_t b) {
            const auto& fa = items[a].frame;
            const auto& fb = items[b].frame;
            if (fa && fb) return fa->minX() < fb->minX();
            return fa.has_value() && !fb.has_value();
        });
        for (std::size_t index = 0; index < frames.size() && index < matched.size(); ++index) {
            if (!matched[index] || *matched[index] >= items.size()) continue;
            std::size_t item = *matched[index];
            if (items[item].title) {
                names[index] = items[item].title;
            } else {
                // The number is the rank among untitled items, not the index on the bar. With a
                // titled item 0, untitled item 1 at 50 and untitled item 2 at 20, item 2 becomes
                // "Item-0" and item 1 "Item-1".
                auto rank = std::find(untitled.begin(), untitled.end(), item) - untitled.begin();
                names[index] = itemName(static_cast<int>(rank));
            }
        }
        return names;
    }
    }
    return names;
}

void ItemEnumerator::assembleWindow(std::vector<std::optional<Described>> descriptions, ExtrasCache& cache,
                                    std::vector<WalkEntry>& entries) {
    std::vector<std::optional<WindowEntry>> slots;
    slots.reserve(descriptions.size());
    std::map<std::int32_t, std::vector<std::pair<std::size_t, StandIn>>> filed;
    for (auto& description : descriptions) {
        if (!description) continue;
        switch (description->kind) {
        case Described::Kind::item:
            slots.emplace_back(std::in_place, std::move(description->item), false, description->untitled);
            break;
        case Described::Kind::namedStandIn:
            slots.emplace_back(std::in_place, std::move(description->item), true, false);
            break;
        case Described::Kind::standIn:
            filed[description->standIn.pid].emplace_back(slots.size(), std::move(description->standIn));
            slots.push_back(std::nullopt);
            break;
        }
    }

    // Stand-ins of a host named by one title are several icons when they sit apart: the leftmost
    // keeps the title and the others go by place, so that none merges into another and is lost.
    std::map<std::pair<std::int32_t, ItemID>, std::vector<std::size_t>> namedByHost;
    for (std::size_t index = 0; index < slots.size(); ++index)
        if (slots[index] && slots[index]->isStandIn) namedByHost[{slots[index]->item.pid, slots[index]->item.id}].push_back(index);
    for (const auto& [key, group] : namedByHost) {
        const auto bundle = key.second.bundleID();
        // Only an identity that starts with its bundle's status prefix can be taken apart into
        // bundle and title; others keep their name.
        if (!bundle || !key.second.rawValue().starts_with(ItemID::statusPrefix(*bundle))) continue;
        if (group.size() >= 2) {
            // Cuts the prefix off to get the bare title back, from which `standInNames` makes the
            // new names.
            const std::string title = key.second.rawValue().substr(ItemID::statusPrefix(*bundle).size());
            std::vector<Rect> frames;
            for (std::size_t index : group) frames.push_back(slots[index]->item.frame);
            auto names = standInNames(frames, StandInNaming::named(title), {});
            for (std::size_t member = 0; member < group.size(); ++member)
                if (names[member]) slots[group[member]]->item.id = ItemID::status(*bundle, *names[member]);
        }
        logOnce("enumerate: " + std::to_string(group.size()) + " stand-in(s) of " + *bundle + " named by position",
                std::nullopt);
    }

    // Untitled buttons of one process are told apart by place.
    std::map<std::int32_t, std::vector<std::size_t>> untitledByPID;
    for (std::size_t index = 0; index < slots.size(); ++index)
        if (slots[index] && slots[index]->untitled) untitledByPID[slots[index]->item.pid].push_back(index);
    for (const auto& [pid, group] : untitledByPID) {
        // A lone untitled button keeps "Item-0".
        if (group.size() < 2) continue;
        std::vector<Rect> frames;
        for (std::size_t index : group) frames.push_back(slots[index]->item.frame);
        auto places = placeNumbers(frames);
        bool renamed = false;
        std::string bundle;
        for (std::size_t member = 0; member < group.size(); ++member) {
            auto& entry = *slots[group[member]];
            auto entryBundle = entry.item.id.bundleID();
            if (bundle.empty() && entryBundle) bundle = *entryBundle;
            // Place 0 already has the right name. Three untitled buttons become "Item-0", "Item-1"
            // and "Item-2" from left to right.
            if (places[member] < 1 || !entryBundle) continue;
            entry.item.id = ItemID::status(*entryBundle, itemName(places[member]));
            renamed = true;
        }
        if (renamed)
            logOnce("enumerate: " + std::to_string(group.size()) + " untitled button(s) of " + bundle + " named by place",
                    std::nullopt);
    }

    for (const auto& [pid, standIns] : filed) {
        const StatusExtras& extras = cache[pid];
        const HostBundle& host = standIns.front().second.host;
        std::vector<Rect> frames;
        for (const auto& [slot, standIn] : standIns) frames.push_back(standIn.frame);
        std::vector<std::optional<std::string>> names(standIns.size());
        bool helper = TrelisBundle::helperBundleIDs().contains(host.id);
        // A helper whose extras bar could not be read is left unnamed on purpose; a number by
        // place would give it an identity that rests on nothing it told.
        if (!(extras.naming.kind == StandInNaming::Kind::unread && helper))
            names = standInNames(frames, extras.naming, extras.items);
        int unnamed = 0;
        for (std::size_t index = 0; index < standIns.size(); ++index) {
            const auto& [slot, standIn] = standIns[index];
            // The slot stays empty, and the last loop of this method leaves it out. The icon is
            // then missing from the walk, which the log line below explains.
            if (!names[index]) {
                ++unnamed;
                continue;
            }
            slots[slot] = WindowEntry{
                RawItem{ItemID::status(host.id, *names[index]), standIn.frame, standIn.appName, host.bundleless, standIn.pid},
                true, false};
        }
        std::string count = std::to_string(standIns.size());
        if (unnamed > 0) {
            std::string reason;
            if (extras.naming.kind == StandInNaming::Kind::unread) {
                reason = "no extras bar to read";
                if (standIns.size() >= 2) reason += ", and two of them sit at one place";
            } else {
                reason = std::to_string(extras.items.size()) + " item(s) on its extras bar";
                // Equal counts with not one match mean that the positions did not fit, so the line
                // says so.
                if (static_cast<std::size_t>(unnamed) == standIns.size() && extras.items.size() == standIns.size())
                    reason += ", places or width gaps disagree";
            }
            logOnce("enumerate: " + std::to_string(unnamed) + " of " + count + " stand-in(s) of " + host.id +
                        " left unnamed — " + reason,
                    std::nullopt);
        } else {
            std::string how = "by position";
            if (extras.naming.kind == StandInNaming::Kind::unread)
                how = standIns.size() == 1 ? "as its one icon, no extras bar to read" : "by place, no extras bar to read";
            logOnce("enumerate: " + count + " stand-in(s) of " + host.id + " named " + how, std::nullopt);
        }
    }

    int realButtons = 0;
    for (const auto& slot : slots)
        if (slot && !slot->isStandIn && slot->item.pid != agentPID) ++realButtons;
    entries.reserve(entries.size() + slots.size());
    for (auto& slot : slots)
        if (slot) entries.emplace_back(std::move(slot->item), slot->isStandIn, realButtons);
}

void ItemEnumerator::dropStandInsOnButtons(std::vector<WalkEntry>& entries) {
    std::vector<std::size_t> dropped;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& standIn = entries[index];
        if (!standIn.isStandIn) continue;
        for (const auto& button : entries) {
            if (button.isStandIn || button.item.pid != standIn.item.pid) continue;
            const Rect& a = standIn.item.frame;
            const Rect& b = button.item.frame;
            if (std::abs(a.minX() - b.minX()) <= 2 && std::abs(a.maxX() - b.maxX()) <= 2 &&
                std::abs(a.midY() - b.midY()) <= 2) {
                dropped.push_back(index);
                break;
            }
        }
    }
    // Logged before anything is erased, while the indexes still fit.
    for (std::size_t index : dropped)
        logOnce("enumerate: stand-in " + entries[index].item.id.rawValue() +
                    " sits on its app's real button — one icon, the button's name stands",
                std::nullopt);
    // Erases from the back, so the smaller indexes stay right. With 1 and 3 to drop, erasing 1
    // first would move the other one to 2.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) entries.erase(entries.begin() + static_cast<long>(*it));
}

// Keeps one item per identity, at the position where the identity was first seen, and records the
// frame of each copy in `copies`. A later copy may replace the item's contents but not its
// position in the result.
std::vector<RawItem> ItemEnumerator::mergeCopies(std::vector<WalkEntry> entries, WalkCopies& copies) {
    Rect main = services.displays->mainDisplayBounds();
    // On the main bar means at bar height and with the middle inside the main display's bounds.
    auto onMainBar = [&](const Rect& frame) {
        return MenuBarGeometry::isAtBarHeight(frame) && main.contains({frame.midX(), frame.midY()});
    };
    std::vector<RawItem> result;
    std::vector<int> buttons;
    result.reserve(entries.size());
    buttons.reserve(entries.size());
    copies.frames.reserve(entries.size());
    // Each identity's slot in `result`, found by the identity's hash (open addressing, at most
    // half full): a copy seen again finds its slot without a map of identities.
    constexpr std::size_t vacant = std::numeric_limits<std::size_t>::max();
    // Must be a power of two, as `size - 1` serves as the mask that wraps the probe. 20 entries
    // give a table of 64. The free half also makes sure that the probe for a new identity ends at
    // a vacant place.
    std::size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    std::vector<std::size_t> table(size, vacant);
    for (auto& entry : entries) {
        std::size_t at = std::hash<ItemID>{}(entry.item.id) & (size - 1);
        while (table[at] != vacant && result[table[at]].id != entry.item.id) at = (at + 1) & (size - 1);
        if (table[at] == vacant) {
            table[at] = result.size();
            // Frame and identity are recorded before the item is moved into `result`. The four
            // lists grow by the rule that `ids[slot]`, `result[slot]` and `buttons[slot]` speak of
            // the same identity.
            copies.frames.emplace_back(result.size(), entry.item.frame);
            copies.ids.push_back(entry.item.id);
            result.push_back(std::move(entry.item));
            buttons.push_back(entry.realButtons);
            continue;
        }
        const std::size_t slot = table[at];
        copies.frames.emplace_back(slot, entry.item.frame);
        RawItem& old = result[slot];
        int& oldButtons = buttons[slot];
        bool oldOnMain = onMainBar(old.frame);
        bool newOnMain = onMainBar(entry.item.frame);
        // A copy on the main bar beats one that is not. Between two on the main bar, the one from
        // the window with more real buttons wins, and a tie keeps the earlier copy. With 3 buttons
        // held, a copy from a window with 5 replaces it, and one from a window with 3 does not.
        bool replace = (newOnMain && !oldOnMain) || (newOnMain && oldOnMain && oldButtons < entry.realButtons);
        if (!replace) continue;
        // Only the second case gets here, as the old copy was on the main bar too. The line is
        // logged when the middles of the two copies lie more than 2 apart.
        if (oldOnMain && std::abs(old.frame.midX() - entry.item.frame.midX()) > 2)
            logOnce("enumerate: the active display's stand-in bar lags its buttons' bar — the buttons' copies kept",
                    std::nullopt);
        old = std::move(entry.item);
        oldButtons = entry.realButtons;
    }
    return result;
}

// Logs changes only. Ten walks that fail for the same reason give one line, and the first walk
// with items after them gives the line that the tree reads again.
void ItemEnumerator::noteEmpty(std::optional<std::string> reason) {
    if (reason == lastEmptyReason) return;
    lastEmptyReason = reason;
    log(reason ? "enumerate: empty — " + *reason : std::string("enumerate: agent tree reads again"));
}

// The pid and name are part of the text that is compared, so the same event in a restarted process
// is logged again. A pid below 1 adds nothing. The name falls back from the application's name to
// its executable's, then to "?".
void ItemEnumerator::logOnce(const std::string& line, std::optional<std::int32_t> pid) {
    std::string full = line;
    if (pid && *pid > 0) {
        std::string name = "?";
        if (auto app = services.workspace->runningApplication(*pid); app && app->localizedName) {
            name = *app->localizedName;
        } else if (auto path = services.workspace->processPath(*pid)) {
            name = lastPathComponent(*path);
        }
        full += " pid=" + std::to_string(*pid) + " (" + name + ")";
    }
    if (loggedDrops.insert(full).second) log(full);
}

void ItemEnumerator::skipped(const std::string& reason, std::optional<std::int32_t> pid, std::optional<std::string> role) {
    std::string line = "enumerate: skipped — " + reason;
    if (role) line += " role=" + *role;
    logOnce(line, pid);
}

// Answers for one process without a walk. None means that the application's children could not be
// read, so nothing is known; false means that no bar was found, or that its items are unreadable
// or absent; true needs at least one item.
std::optional<bool> ItemEnumerator::listsStatusItem(const DesktopServices& services, std::int32_t pid) {
    Accessibility& ax = *services.accessibility;
    auto readAt = [&](AXElement element, std::string_view attribute) {
        // Set on each element before its read, as the elements come fresh from the tree and the
        // process asked may be slow to answer.
        ax.setMessagingTimeout(element, agentTimeout);
        return axCopyAttribute(services, element, attribute);
    };
    auto childrenOf = [&](AXElement element) -> std::optional<std::vector<AXElement>> {
        auto value = readAt(element, "AXChildren");
        if (!value) return std::nullopt;
        if (auto list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
        return std::nullopt;
    };
    auto textOf = [&](AXElement element, std::string_view attribute) -> std::optional<std::string> {
        auto value = readAt(element, attribute);
        if (!value) return std::nullopt;
        if (auto text = std::get_if<std::string>(&*value)) return *text;
        return std::nullopt;
    };
    AXElement application = ax.applicationElement(pid);
    auto children = childrenOf(application);
    if (!children) return std::nullopt;
    std::vector<AXElement> menuBars;
    for (AXElement child : *children)
        if (textOf(child, "AXRole") == "AXMenuBar") menuBars.push_back(child);
    std::optional<AXElement> bar;
    if (auto value = readAt(application, "AXExtrasMenuBar"))
        if (auto element = std::get_if<AXElement>(&*value)) bar = *element;
    if (!bar) {
        // The same choice as in `statusExtras`, except that the width comes from the size
        // attribute. A bar of unknown width is kept only until one of known width turns up.
        double narrowest = std::numeric_limits<double>::infinity();
        for (AXElement candidate : menuBars) {
            bool hasExtra = false;
            for (AXElement child : childrenOf(candidate).value_or(std::vector<AXElement>{}))
                if (textOf(child, "AXSubrole") == "AXMenuExtra") hasExtra = true;
            if (!hasExtra) continue;
            double width = std::numeric_limits<double>::infinity();
            if (auto value = readAt(candidate, "AXSize"))
                if (auto size = std::get_if<Size>(&*value)) width = size->width;
            if (!bar || width < narrowest) {
                bar = candidate;
                narrowest = width;
            }
        }
    }
    if (!bar) return false;
    auto items = childrenOf(*bar);
    return items && !items->empty();
}

} // namespace trelis
