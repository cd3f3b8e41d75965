#pragma once

// Reading an Accessibility tree attribute by attribute when a missing or mistyped value simply
// means "none": a text attribute, and an element's children.

#include "platform/Accessibility.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::AccessibilityReading {

inline std::optional<std::string> textOf(Accessibility& accessibility, AXElement element, std::string_view attribute) {
    auto value = accessibility.copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

inline std::vector<AXElement> childrenOf(Accessibility& accessibility, AXElement element) {
    auto value = accessibility.copyAttribute(element, "AXChildren");
    if (!value) return {};
    if (const auto* children = std::get_if<std::vector<AXElement>>(&*value)) return *children;
    return {};
}

} // namespace trelis::AccessibilityReading
