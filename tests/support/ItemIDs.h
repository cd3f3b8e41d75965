#pragma once

// Short spellings of item identities for tables of test cases: `ids({"a", "b"})`.

#include "core/model/ItemID.h"

#include <initializer_list>
#include <set>
#include <vector>

namespace trelis::test {

inline ItemID id(const char* text) { return ItemID{text}; }

inline std::vector<ItemID> ids(std::initializer_list<const char*> texts) {
    std::vector<ItemID> out;
    for (const char* text : texts) {
        out.push_back(ItemID{text});
    }
    return out;
}

inline std::set<ItemID> idSet(std::initializer_list<const char*> texts) {
    std::set<ItemID> out;
    for (const char* text : texts) {
        out.insert(ItemID{text});
    }
    return out;
}

} // namespace trelis::test
