#pragma once

// Lists in log lines: an opening square bracket, each element in double quotation marks, ", "
// between them, a closing square bracket.

#include "core/model/ItemID.h"

#include <string>
#include <vector>

namespace trelis {

template <typename Range> std::string quotedList(const Range& texts) {
    std::string text = "[";
    bool first = true;
    for (const auto& each : texts) {
        text += first ? "\"" : ", \"";
        if constexpr (std::is_same_v<std::decay_t<decltype(each)>, ItemID>) text += each.rawValue();
        else text += each;
        text += "\"";
        first = false;
    }
    return text + "]";
}

// Elements joined by ", " without quotation marks.
template <typename Range> std::string joinedList(const Range& texts) {
    std::string text;
    bool first = true;
    for (const auto& each : texts) {
        if (!first) text += ", ";
        if constexpr (std::is_same_v<std::decay_t<decltype(each)>, ItemID>) text += each.rawValue();
        else text += each;
        first = false;
    }
    return text;
}

} // namespace trelis
