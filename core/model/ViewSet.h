#pragma once

// Texts kept as views and looked up by hash, for a pass that asks one list about many texts:
// identities and bundle identifiers of one vendor share long beginnings ("status:com.example."),
// which a sorted search or a tree compares again at every step, where a hash reads each text once.
// The texts viewed outlive the index or set.

#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

namespace trelis {

// Each text with a position (the first one stored for it). Open addressing in one allocation, at
// most half full, made at the first insertion.
class ViewIndex {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    explicit ViewIndex(std::size_t expected = 0) {
        if (expected > 0) grow(expected);
    }

    std::size_t find(std::string_view text) const {
        if (slots.empty()) return none;
        const std::size_t hash = std::hash<std::string_view>{}(text);
        for (std::size_t at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
            const Slot& slot = slots[at];
            if (slot.value == none) return none;
            if (slot.hash == hash && slot.text == text) return slot.value;
        }
    }
    bool contains(std::string_view text) const { return find(text) != none; }
    // Stores the text's position unless it has one already.
    void insert(std::string_view text, std::size_t value);

private:
    struct Slot {
        std::size_t hash = 0;
        std::string_view text;
        std::size_t value = none;  // none: a free slot
    };
    void grow(std::size_t wanted);
    std::vector<Slot> slots;
    std::size_t count = 0;
};

class ViewSet {
public:
    ViewSet() = default;
    template <typename Texts>
    explicit ViewSet(const Texts& texts) : index(static_cast<std::size_t>(std::distance(std::begin(texts), std::end(texts)))) {
        for (const auto& text : texts) insert(std::string_view(text));
    }

    void insert(std::string_view text) { index.insert(text, 0); }
    bool contains(std::string_view text) const { return index.contains(text); }

private:
    ViewIndex index;
};

} // namespace trelis
