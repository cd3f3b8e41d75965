#pragma once

// The engine's only reader of the live menu bar. One `snapshotItems()` walks the Accessibility
// tree of the menu-bar agent and returns one `RawItem` per status item, in bar order, with an
// identity that stays the same from walk to walk ("status:" + host bundle + "::" + title). Items
// without a title and the agent's stand-ins get their titles by the naming rules below (by one
// name, by position on the host's own extras bar, or by place). The enumerator is an actor: every
// member runs on its own serial executor; the walk has no suspension point, so it is never seen
// half done.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "platform/Accessibility.h"
#include "platform/DesktopServices.h"
#include "platform/SerialExecutor.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

struct RawItem {
    ItemID id;
    Rect frame;  // global points, y down
    std::optional<std::string> appName;
    bool hostIsBundleless = false;
    std::int32_t pid = 0;
    bool operator==(const RawItem&) const = default;
};

class ItemEnumerator {
public:
    // How the stand-ins of one host are named.
    struct StandInNaming {
        enum class Kind { named, unread, byPosition };
        Kind kind = Kind::unread;
        std::string name;  // for `named`
        bool operator==(const StandInNaming&) const = default;
        static StandInNaming named(std::string name) { return {Kind::named, std::move(name)}; }
        static StandInNaming unread() { return {Kind::unread, {}}; }
        static StandInNaming byPosition() { return {Kind::byPosition, {}}; }
    };

    struct ExtrasItem {
        std::optional<std::string> title;
        std::optional<Rect> frame;
        bool operator==(const ExtrasItem&) const = default;
    };

    // What one host's own extras bar says.
    struct StatusExtras {
        StandInNaming naming;
        std::vector<ExtrasItem> items;  // only for `byPosition`
        bool operator==(const StatusExtras&) const = default;
    };

    using Copies = std::map<ItemID, std::vector<Rect>>;

    // The services outlive the enumerator.
    ItemEnumerator(DesktopServices services, LogSink log);

    Executor& executor() { return queue; }

    // One complete walk, on the enumerator's executor. Never fails: an unreadable bar is empty.
    Task<std::vector<RawItem>> snapshotItems();
    // Every frame at which each item was seen in the latest walk.
    Task<Copies> lastCopies();

    // Whether an application shows something on its extras bar; none when its children cannot be
    // read. Runs on the caller's thread and touches no state of the enumerator.
    static std::optional<bool> listsStatusItem(const DesktopServices& services, std::int32_t pid);

    // Names for one host's stand-ins (frames in walk order), one optional name per stand-in.
    static std::vector<std::optional<std::string>> standInNames(const std::vector<Rect>& frames,
                                                                const StandInNaming& naming,
                                                                const std::vector<ExtrasItem>& items);

    // The walk itself, for callers already on the executor (and benchmarks).
    std::vector<RawItem> walkNow();

private:
    struct HostBundle {
        std::string id;
        bool bundleless = false;
    };
    struct StandIn {
        Rect frame;
        std::optional<std::string> appName;
        HostBundle host;
        std::int32_t pid = 0;
    };
    struct Described {
        enum class Kind { item, namedStandIn, standIn } kind = Kind::item;
        RawItem item;
        bool untitled = false;
        StandIn standIn;
    };
    struct WindowEntry {
        RawItem item;
        bool isStandIn = false;
        bool untitled = false;
    };
    struct WalkEntry {
        RawItem item;
        bool isStandIn = false;
        int realButtons = 0;
    };
    using ExtrasCache = std::map<std::int32_t, StatusExtras>;

    std::optional<AXElement> agentApplication();
    std::optional<Described> describe(AXElement element, ExtrasCache& cache);
    // What the walk reads of each child of a bar element, in one read.
    struct ChildTexts {
        std::optional<std::string> role, title, identifier, description;
    };
    ChildTexts readChildTexts(AXElement child, std::int32_t owner);
    std::optional<std::pair<RawItem, bool>> leafItem(std::int32_t pid, const Rect& frame, const ChildTexts& texts);
    // What one walk learns of a process, asked once per walk.
    struct ProcessFacts {
        std::optional<std::string> appName;
        std::optional<HostBundle> host;
    };
    const ProcessFacts& processFacts(std::int32_t pid);
    // Kept for the walk (none: the process has no bundle to name its items by).
    const HostBundle* hostBundle(std::int32_t pid);
    // Takes the bundle identifier out of `app`.
    std::optional<HostBundle> findHostBundle(std::int32_t pid, std::optional<RunningApplication>& app);
    StatusExtras statusExtras(AXElement application, std::int32_t pid);
    std::vector<std::string> systemUIServerExtras();
    // Appends the window's items to `entries`.
    void assembleWindow(std::vector<std::optional<Described>> descriptions, ExtrasCache& cache,
                        std::vector<WalkEntry>& entries);
    void dropStandInsOnButtons(std::vector<WalkEntry>& entries);
    // Every copy a walk saw: each identity once (as first seen), and each copy's frame with the
    // index of its identity, in walk order. Made into `Copies` only when asked for.
    struct WalkCopies {
        std::vector<ItemID> ids;
        std::vector<std::pair<std::size_t, Rect>> frames;
    };
    std::vector<RawItem> mergeCopies(std::vector<WalkEntry> entries, WalkCopies& copies);
    void noteEmpty(std::optional<std::string> reason);
    void logOnce(const std::string& line, std::optional<std::int32_t> pid);
    void skipped(const std::string& reason, std::optional<std::int32_t> pid, std::optional<std::string> role);

    // Reads of an element whose owning process is known (the walk asks each element once).
    std::expected<AXValue, AXError> read(AXElement element, std::int32_t owner, std::string_view attribute);
    std::optional<std::string> readText(AXElement element, std::int32_t owner, std::string_view attribute);
    std::optional<Rect> readFrame(AXElement element, std::int32_t owner);
    std::optional<std::vector<AXElement>> readChildren(AXElement element, std::int32_t owner);
    std::int32_t ownerOf(AXElement element);

    DesktopServices services;
    LogSink log;
    SerialExecutor queue{"trelis.enumerator"};

    // Actor state, touched only on `queue`.
    std::optional<AXElement> agentElement;
    std::int32_t agentPID = 0;
    WalkCopies copiesOfLastWalk;
    std::map<std::int32_t, ProcessFacts> walkProcesses;  // cleared at the start of each walk
    // Room for what `describe` reads of one element's children, kept from element to element.
    std::vector<ChildTexts> childTexts;
    std::vector<std::int32_t> childOwners;
    std::optional<std::string> lastEmptyReason;
    std::set<std::string> loggedDrops;
};

} // namespace trelis
