#pragma once

// The layout editor's three lists at one moment, one per section, built together: the callers that
// read every section (the hidden-icons panel's keystrokes, the command bar's corpus, the Shortcuts
// actions' board) pay for the bar's items once instead of once a section.

#include "TrelisEngine/ObservedItem.h"
#include "core/model/Section.h"

#include <array>
#include <cstddef>
#include <vector>

namespace trelis {

struct EditorBoard {
    std::array<std::vector<ObservedItem>, allSections.size()> lists;  // in the order of `allSections`

    std::vector<ObservedItem>& of(Section section) { return lists[static_cast<std::size_t>(section)]; }
    const std::vector<ObservedItem>& of(Section section) const { return lists[static_cast<std::size_t>(section)]; }
    bool operator==(const EditorBoard&) const = default;
};

} // namespace trelis
