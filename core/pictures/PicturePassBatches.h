#pragma once

// The pure decisions of the picture pass, which pictures revealed items in batches while a cover
// hides the bar: how each item of a batch reads, which drawn frames are clean and which are
// phantoms, which items are left over, how big the next batch is, and whether another batch may
// run at all.
//
// Frames here are in the coordinates of the bar being pictured: origin at its top-left corner,
// y downwards, in points. A frame lies on the bar when −5 < minY < 50 and 0 < midX < the bar's
// width.

#include "base/Geometry.h"
#include "core/model/ItemID.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis::PicturePassBatches {

inline constexpr int maxBatches = 3;       // batches in one pass
inline constexpr double timeMargin = 1.5;  // seconds of cover time kept in reserve

enum class Reading {
    clear,      // on this bar, overlapping nothing
    phantom,    // on this bar, but overlapping another frame
    frameless,  // observed without a frame
    elsewhere,  // framed, but never on this bar
    unseen,     // not observed at all
};

struct Drawn {
    std::map<ItemID, Rect> solid;  // the clean frames
    std::set<ItemID> phantoms;
    bool operator==(const Drawn&) const = default;
};

enum class Blocker {
    noCover,
    noEmptyBarPicture,
    pressHoldsBar,
    waiterPending,
    noTime,
};

// The blocker's log text ("pass: batch skipped — " + text).
std::string_view text(Blocker blocker);

struct Conditions {
    bool hasCover = false;
    bool hasEmptyBarPicture = false;
    bool otherPressHoldsBar = false;
    bool waiterPending = false;
    bool operator==(const Conditions&) const = default;

    // The first reason a batch may not run, or none. Seconds throughout.
    std::optional<Blocker> blocker(double elapsed, double needed, double budget) const;
};

struct ObservedItem {
    ItemID id;
    std::optional<Rect> frame;
    bool operator==(const ObservedItem&) const = default;
};

// One reading per member of `items`. `others` are frames that also count for overlaps.
std::map<ItemID, Reading> readings(const std::set<ItemID>& items, const std::vector<ObservedItem>& observed,
                                   const std::vector<Rect>& others, double barWidth);

// The members of `items` that read `phantom` or `frameless`: left for a later pass.
std::set<ItemID> leftover(const std::set<ItemID>& items, const std::vector<ObservedItem>& observed,
                          const std::vector<Rect>& others, double barWidth);

Drawn drawn(const std::set<ItemID>& items, const std::vector<std::pair<ItemID, Rect>>& frames,
            const std::vector<Rect>& others);

// `items` when it has at most `count` members, else its first max(count, 1) members in order.
std::set<ItemID> firstItems(const std::set<ItemID>& items, int count);

bool hasTime(double elapsed, double needed, double budget);
int firstBatchSize(int fallback, int count, bool whole);
int nextBatchSize(int size, bool keep);
// `remaining`: how many items are still to picture.
bool shouldContinue(int batchNumber, std::size_t remaining, int found, int lastSize);

} // namespace trelis::PicturePassBatches
