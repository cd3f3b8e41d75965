#pragma once

// The one Accessibility attribute read for elements that may belong to this process: a read of
// an own element made off the main thread runs synchronously on the main loop (the platform wants
// own elements read there); every other read runs in place. Errors come back unchanged.

#include "platform/Accessibility.h"
#include "platform/DesktopServices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace trelis {

std::expected<AXValue, AXError> axCopyAttribute(const DesktopServices& services, AXElement element,
                                                std::string_view attribute);

// The same read of an element whose owning process the caller already knows (0: unknown, read in
// place): a walk asks each element for its process once, not before every read.
std::expected<AXValue, AXError> axCopyAttribute(const DesktopServices& services, AXElement element,
                                                std::string_view attribute, std::int32_t owner);

// Several attributes of one element in one read (`Accessibility::copyAttributes`), routed the same
// way: one answer per name into `values`.
void axCopyAttributes(const DesktopServices& services, AXElement element, std::span<const std::string_view> attributes,
                      std::int32_t owner, std::span<std::expected<AXValue, AXError>> values);

// The same for a fixed list of names, answered on the caller's stack.
template <std::size_t N>
std::array<std::expected<AXValue, AXError>, N> axCopyAttributes(const DesktopServices& services, AXElement element,
                                                                const std::array<std::string_view, N>& attributes,
                                                                std::int32_t owner) {
    std::array<std::expected<AXValue, AXError>, N> values;
    axCopyAttributes(services, element, attributes, owner, values);
    return values;
}

} // namespace trelis
