/*
 * Fills and enlarges the hash table that find probes; both walk on from the hash's slot until a
 * match or a free slot, so the table must keep free slots and a power-of-two size.
 */
#include "core/model/ViewSet.h"

#include <utility>

namespace trelis {

void ViewIndex::grow(std::size_t wanted) {
    // The power of two lets a mask wrap the position; 9 texts need 18 slots and get 32.
    std::size_t size = 16;
    while (size < 2 * wanted) size *= 2;
    if (size <= slots.size()) return;
    std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(size));
    for (const Slot& slot : old) {
        if (slot.value == none) continue;
        // The stored hash is reused, and the texts, already distinct, need no comparing.
        std::size_t at = slot.hash & (size - 1);
        while (slots[at].value != none) at = (at + 1) & (size - 1);
        slots[at] = slot;
    }
}

void ViewIndex::insert(std::string_view text, std::size_t value) {
    // Growing before the probe guarantees the free slot that ends the loop below.
    if (2 * (count + 1) > slots.size()) grow(count + 1);
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t at = hash & (slots.size() - 1);
    for (; slots[at].value != none; at = (at + 1) & (slots.size() - 1))
        if (slots[at].hash == hash && slots[at].text == text) return;
    slots[at] = Slot{hash, text, value};
    ++count;
}

} // namespace trelis
