#pragma once

// A set of texts kept as views and looked up by hash, for a pass that asks one list about many
// texts: bundle identifiers of one vendor share long beginnings, which a sorted search compares
// again at every step, where a hash reads each text once. The texts viewed outlive the set.

#include <cstddef>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace trelis {

class ViewSet {
public:
    ViewSet() = default;
    template <typename Texts> explicit ViewSet(const Texts& texts) {
        reserve(static_cast<std::size_t>(std::distance(std::begin(texts), std::end(texts))));
        for (const auto& text : texts) insert(std::string_view(text));
    }

    void insert(std::string_view text);
    bool contains(std::string_view text) const {
        if (text.empty()) return holdsEmpty;
        if (slots.empty()) return false;
        const std::size_t hash = std::hash<std::string_view>{}(text);
        for (std::size_t at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
            const Slot& slot = slots[at];
            if (slot.text.empty()) return false;
            if (slot.hash == hash && slot.text == text) return true;
        }
    }

private:
    // Open addressing in one allocation, at most half full; an empty view marks a free slot (the
    // empty text is kept aside).
    struct Slot {
        std::size_t hash = 0;
        std::string_view text;
    };
    void reserve(std::size_t count);
    std::vector<Slot> slots;
    std::size_t used = 0;
    bool holdsEmpty = false;
};

} // namespace trelis
