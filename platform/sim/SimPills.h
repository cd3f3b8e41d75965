#pragma once

// What the agent shows inside a Live Activity pill, and the pill's card. A status item of the
// agent whose identifier begins "live-activity-pill-" or "av-module-pill-" is the pill element
// itself in the agent's tree (a child of the bar's window, carrying the identifier and its
// "AXDescription"), with the texts and images set here beneath it: texts as "AXStaticText" leaves
// (optionally wrapped in groups), images as "AXImage" leaves, and a backdrop leaf a little larger
// than the pill. A clock text ticks on the desktop's time. "AXPress" on a pill with a card opens
// the card, a window of the agent below the bar listed in its "AXWindows" (a descendant of subrole
// "AXLiveActivity" names it); a second press closes it. Frames are relative to the pill's frame,
// their y counted from the top of a 24 pt band in the middle of the pill (a taller bar centres what
// the pill shows). The agent draws each image in its frame (a key naming a symbol of the
// desktop's set as that symbol in white, any other key as the activity's logo, a coloured square)
// and each text in its own small font centred on its frame, and Accessibility reports a text
// where it is drawn: its frame hugs the text.

#include "base/Geometry.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct SimPillText {
    std::string value;
    Rect frame;  // where the text is centred
    int depth = 0;  // groups wrapped around the text
    // A clock: shows `seconds` at the desktop's second `at`, then steps by `dir` every second.
    struct Clock {
        int seconds = 0;
        int dir = -1;
        double at = 0;
        bool hours = false;
    };
    std::optional<Clock> clock;
};

struct SimPillImage {
    std::string key;
    Rect frame;
};

struct SimPill {
    std::vector<SimPillText> texts;
    std::vector<SimPillImage> images;
    double backdropOutset = 1;  // the backdrop leaf reaches this far beyond the pill; < 0: none
    std::optional<std::string> card;  // the card's name that a press opens
    bool cardOpens = true;   // false: a press is taken, but no card comes
    bool cardCloses = true;  // false: a second press leaves the card up
};

// A text or an image of a pill as the agent draws it at some moment.
struct SimPillPart {
    bool text = false;
    std::string content;  // the text shown, or the image's key
    Rect frame;           // relative to the pill: where it is drawn
    int depth = 0;        // groups wrapped around a text
};

// One element under a pill, as the agent lists it (pre-order).
struct SimPillNode {
    std::string role;
    std::optional<std::string> identifier;
    std::optional<std::string> value;
    Rect frame;  // relative to the pill
    std::vector<std::size_t> children;
};

class SimPills {
public:
    void set(int item, SimPill pill);
    void remove(int item);
    std::optional<SimPill> pill(int item) const;
    // The agent's font size for the texts in a pill.
    static constexpr double textSize = 10;
    // The pill's images and texts at the desktop's second `now`, in a pill of `pillSize`; a text's
    // extent in the pill's font (width and line height) comes from `measure`.
    std::vector<SimPillPart> parts(int item, double now, Size pillSize, const std::function<Size(const std::string&)>& measure) const;
    // The pill's nodes at the desktop's second `now`; the top-level ones are listed in `top`.
    std::vector<SimPillNode> nodes(int item, double now, Size pillSize, std::vector<std::size_t>& top) const;
    // "AXPress" on the pill: opens or closes its card; false when the pill has no card.
    bool press(int item);
    // Cards up: the pill's item and the card's name, in the order opened.
    std::vector<std::pair<int, std::string>> openCards() const;
    void closeCards();
    static std::string clockText(const SimPillText::Clock& clock, double now);

    // A pill as wide as what it shows: an image (a symbol's or a logo's key) if any, then one text
    // or clock (its text at the desktop's second `now`), with the agent's padding around them.
    // `width` is what the pill's item is to be given.
    struct Fitted {
        SimPill pill;
        double width = 0;
    };
    static Fitted fitted(std::optional<std::string> image, SimPillText text, double now);

private:
    mutable std::mutex lock;
    std::map<int, SimPill> pills;
    std::vector<std::pair<int, std::string>> cards;
};

} // namespace trelis
