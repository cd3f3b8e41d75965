#pragma once

// The Accessibility interface: elements of any process, read attribute by attribute. Reads can
// fail with the platform's signed error numbers, which callers log ("AXError -25204"). Element
// handles are plain values; equal handles name the same element across reads.

#include "base/Geometry.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trelis {

using AXError = std::int32_t;

namespace AXErrorCode {
inline constexpr AXError success = 0;
inline constexpr AXError failure = -25200;
inline constexpr AXError illegalArgument = -25201;
inline constexpr AXError invalidUIElement = -25202;
inline constexpr AXError cannotComplete = -25204;  // also what a time-out answers
inline constexpr AXError attributeUnsupported = -25205;
inline constexpr AXError apiDisabled = -25211;
inline constexpr AXError noValue = -25212;
inline constexpr AXError notificationAlreadyRegistered = -25209;
} // namespace AXErrorCode

struct AXElement {
    std::uint64_t token = 0;
    bool operator==(const AXElement&) const = default;
    auto operator<=>(const AXElement&) const = default;
};

// What an attribute can hold; "AXFrame" reads as a Rect (anything else counts as no frame).
using AXValue = std::variant<std::string, Rect, Point, Size, bool, double, AXElement, std::vector<AXElement>>;

class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual AXElement applicationElement(std::int32_t pid) = 0;
    virtual AXElement systemWideElement() = 0;

    // The owning process of an element; fails for elements that are gone.
    virtual std::expected<std::int32_t, AXError> pid(AXElement element) = 0;

    virtual std::expected<AXValue, AXError> copyAttribute(AXElement element, std::string_view attribute) = 0;
    virtual AXError setAttribute(AXElement element, std::string_view attribute, const AXValue& value) = 0;

    // Bounds every later message to this element (seconds; 0 restores the system's default).
    virtual AXError setMessagingTimeout(AXElement element, double seconds) = 0;

    // Hit test at a global point (32-bit floats, as the platform takes them).
    virtual std::expected<AXElement, AXError> elementAtPosition(AXElement application, float x, float y) = 0;

    virtual AXError performAction(AXElement element, std::string_view action) = 0;

    virtual bool isProcessTrusted() = 0;
};

} // namespace trelis
