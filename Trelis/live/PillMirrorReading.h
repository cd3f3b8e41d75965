#pragma once

// The only code that looks at the real Live Activity pills: it finds them in the Accessibility
// tree of the system's menu-bar agent (and of a developer pill host), describes each sighting,
// reads a pill's inner tree and its looks, refreshes a kept tree cheaply, presses a pill, finds
// the cards a press opens, and reads two pieces of bar geometry. Every read sets the element's
// messaging time-out to 0.6 s first and is tried once; a failed read means "not there". Nothing is
// kept between calls, so the reader may run on any thread; callers keep it off the main thread.
// Frames are global, top-left based, as Accessibility reports them.

#include "platform/Accessibility.h"
#include "platform/Clock.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class Displays;
class UserDefaults;
class Workspace;

// One sighting of a pill.
struct PillCopy {
    AXElement element;
    Rect frame;        // wider than 0
    std::string text;  // its static texts, joined by spaces
    std::string name;  // its description, else its identifier
    int bar = 0;       // 1-based ordinal of the host child it was found under, across hosts
    bool system = false;  // the system's camera-and-microphone pill
    std::string identifier;
    bool operator==(const PillCopy&) const = default;
};

// One element under a pill.
struct PillNode {
    AXElement element;
    std::string role;
    std::string key;    // its identifier, else its description
    std::string value;  // a static text's value
    Rect frame;
    bool isLeaf = true;
    bool operator==(const PillNode&) const = default;
};

// One static text of a pill as a mirror draws it.
struct TextBit {
    std::string value;
    Rect frame;
    bool operator==(const TextBit&) const = default;
};

// A pill's element tree as read at one moment (nodes in pre-order, the pill itself left out).
struct PillTree {
    AXElement pill;
    Rect frame;
    std::vector<PillNode> nodes;
    bool operator==(const PillTree&) const = default;

    // A pill's looks without its texts: its width and its image children relative to the pill.
    struct Look {
        double width = 0;
        std::vector<std::pair<std::string, Rect>> items;
        bool operator==(const Look&) const = default;
        // What changed between two looks (1 pt tolerance); none when they match.
        static std::optional<std::string> describeChange(const Look& from, const Look& to);
    };

    PillTree withValues(const std::vector<std::string>& values) const;
    std::vector<PillNode> staticTextNodes() const;
    std::vector<PillNode> imageChildren(const Rect& pill) const;
    // The pill rect united with its backdrop (a leaf reaching 90 % of its width and height).
    Rect visualFrame(const Rect& pill) const;
    Look look(const Rect& pill) const;
};

// A pill's text signature: the visual frame's left edge, width and height, then each static text's
// left edge (relative to the visual frame) and width. Tells when a pill's texts moved.
std::vector<double> lookFromTree(const std::vector<PillNode>& nodes, const Rect& frame);
bool lookSignaturesMatch(const std::vector<double>& a, const std::vector<double>& b);

// The cards (windows a pressed pill opens) that are up.
struct PillCards {
    bool open = false;
    std::vector<std::string> names;
    std::string note;
};

// The outcome of pressing a pill.
struct PillPress {
    std::string text;
    std::optional<PillCopy> copy;
};

namespace PillProbe {
struct Same {};
struct Reread {};
// The outcome of a quick re-read: new static text values, nothing changed, or read it all again.
using Quick = std::variant<std::vector<std::string>, Same, Reread>;
} // namespace PillProbe

// The readers. Holds only the services it reads through (their owner outlives every call).
class PillReader {
public:
    struct Services {
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        Displays* displays = nullptr;
        const UserDefaults* defaults = nullptr;
        // Any thread; writes one log line.
        std::function<void(const std::string&)> log;
    };
    explicit PillReader(Services services) : services(std::move(services)) {}

    std::vector<AXElement> pillHosts() const;
    std::vector<PillCopy> pillElements() const;
    // The pills of one display's bar: one menu bar's, stacked copies dropped, left to right.
    std::vector<PillCopy> pillCopies(const Rect& rect, const std::vector<AXElement>& held) const;
    PillPress pressPill(const std::optional<std::string>& key, std::optional<AXElement> kept, const Rect& rect) const;
    static std::optional<PillCopy> copy(const std::string& key, const std::vector<PillCopy>& copies);
    PillCards cardWindows() const;
    std::optional<double> menusRight(std::int32_t pid, const Rect& rect) const;
    double displayTop(const Rect& rect) const;

    // Probes.
    std::optional<Rect> frame(AXElement element) const;
    std::string text(AXElement element, int depth) const;
    std::vector<std::optional<PillTree>> trees(const std::vector<AXElement>& elements,
                                               const std::vector<std::optional<PillTree>>& previous, bool full) const;
    PillProbe::Quick quick(const PillTree& tree, AXElement element) const;

private:
    std::expected<AXValue, AXError> read(AXElement element, std::string_view attribute) const;
    std::optional<std::string> readText(AXElement element, std::string_view attribute) const;
    std::optional<std::vector<AXElement>> readChildren(AXElement element, std::string_view attribute = "AXChildren") const;
    void collectPills(AXElement element, int bar, int depth, std::vector<PillCopy>& into) const;
    void nodes(AXElement element, int depth, MonotonicInstant deadline,
               std::vector<PillNode>& into, bool& outOfTime) const;
    std::optional<std::string> liveActivityName(AXElement element, int depth) const;

    Services services;
};

} // namespace trelis
