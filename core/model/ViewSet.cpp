#include "core/model/ViewSet.h"

#include <utility>

namespace trelis {

void ViewSet::reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= slots.size()) return;
    std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(size));
    for (const Slot& slot : old) {
        if (slot.text.empty()) continue;
        std::size_t at = slot.hash & (size - 1);
        while (!slots[at].text.empty()) at = (at + 1) & (size - 1);
        slots[at] = slot;
    }
}

void ViewSet::insert(std::string_view text) {
    if (text.empty()) {
        holdsEmpty = true;
        return;
    }
    if (2 * (used + 1) > slots.size()) reserve(used + 1);
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t at = hash & (slots.size() - 1);
    for (; !slots[at].text.empty(); at = (at + 1) & (slots.size() - 1))
        if (slots[at].hash == hash && slots[at].text == text) return;
    slots[at] = Slot{hash, text};
    ++used;
}

} // namespace trelis
