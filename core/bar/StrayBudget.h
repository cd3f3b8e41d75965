#pragma once

// Counts the attempts the section grouper spends on each stray and says which strays may still be
// moved. A budget restarts when the item's section changes, and its exhaustion is announced once.
// The grouper keeps one value (limit 2).

#include "core/model/ItemID.h"
#include "core/model/Section.h"

#include <map>
#include <vector>

namespace trelis {

struct StrayBudget {
    struct Entry {
        Section section = Section::visible;  // the section the attempts were spent for
        int used = 0;
        bool announced = false;  // its exhaustion was already reported
        bool operator==(const Entry&) const = default;
    };

    struct Verdict {
        std::vector<ItemID> ready;
        std::vector<ItemID> exhausted;
        std::vector<ItemID> newlyExhausted;
        bool operator==(const Verdict&) const = default;
    };

    int limit = 0;  // attempts per stray
    std::map<ItemID, Entry> entries;
    bool operator==(const StrayBudget&) const = default;

    explicit StrayBudget(int limit) : limit(limit) {}

    // Which items may be moved; spends nothing, but announces newly exhausted items once.
    // `sections` is read the roster way (roster key first).
    Verdict verdict(const std::vector<ItemID>& items, const std::map<ItemID, Section>& sections);
    void spend(const std::vector<ItemID>& items, const std::map<ItemID, Section>& sections);
    int attemptsUsed(const ItemID& item, const std::map<ItemID, Section>& sections);
    // Drops the entries whose section no longer matches the roster.
    void retain(const std::map<ItemID, Section>& sections);

private:
    Entry& entryFor(const ItemID& item, const std::map<ItemID, Section>& sections);
};

} // namespace trelis
