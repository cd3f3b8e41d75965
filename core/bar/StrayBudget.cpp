/*
 * Keeps a count of attempts per item, tied to the section the item belonged to when they were
 * spent. The queries and spend all go through entryFor, which creates a missing entry and restarts
 * an outdated one, so even asking can change the stored state.
 */
#include "core/bar/StrayBudget.h"

#include "core/model/Roster.h"

#include <limits>

namespace trelis {

StrayBudget::Entry& StrayBudget::entryFor(const ItemID& item, const std::map<ItemID, Section>& sections) {
    const Section section = Roster::section(item, sections);
    // try_emplace leaves an existing entry untouched, so its count survives unless the section
    // differs.
    auto [at, inserted] = entries.try_emplace(item, Entry{section, 0, false});
    // An item moved to another section is a new stray with a fresh budget.
    if (!inserted && at->second.section != section) at->second = Entry{section, 0, false};
    return at->second;
}

StrayBudget::Verdict StrayBudget::verdict(const std::vector<ItemID>& items, const std::map<ItemID, Section>& sections) {
    Verdict result;
    for (const ItemID& item : items) {
        Entry& entry = entryFor(item, sections);
        // With a limit of 2, an item is ready at 0 and 1 used and exhausted at 2; a limit of 0
        // exhausts it at once.
        if (entry.used < limit) {
            result.ready.push_back(item);
            continue;
        }
        result.exhausted.push_back(item);
        if (!entry.announced) {
            entry.announced = true;
            result.newlyExhausted.push_back(item);
        }
    }
    return result;
}

void StrayBudget::spend(const std::vector<ItemID>& items, const std::map<ItemID, Section>& sections) {
    for (const ItemID& item : items) {
        Entry& entry = entryFor(item, sections);
        // Stops at the largest int, since signed overflow is undefined.
        if (entry.used < std::numeric_limits<int>::max()) ++entry.used;
    }
}

int StrayBudget::attemptsUsed(const ItemID& item, const std::map<ItemID, Section>& sections) {
    return entryFor(item, sections).used;
}

void StrayBudget::retain(const std::map<ItemID, Section>& sections) {
    // An item dropped here starts again from zero when next asked about.
    std::erase_if(entries, [&](const auto& entry) { return entry.second.section != Roster::section(entry.first, sections); });
}

} // namespace trelis
