#pragma once

// The Accessibility interface: elements of any process, read attribute by attribute. Reads can
// fail with the platform's signed error numbers, which callers log ("AXError -25204"). Element
// handles are plain values; equal handles name the same element across reads.

#include "base/Geometry.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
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
inline constexpr AXError actionUnsupported = -25206;
inline constexpr AXError apiDisabled = -25211;
inline constexpr AXError noValue = -25212;
inline constexpr AXError notificationAlreadyRegistered = -25209;
} // namespace AXErrorCode

struct AXElement {
    std::uint64_t token = 0;
    bool operator==(const AXElement&) const = default;
    auto operator<=>(const AXElement&) const = default;
};

// A range of text in UTF-16 units ("AXSelectedTextRange").
struct AXTextRange {
    std::int64_t location = 0, length = 0;
    bool operator==(const AXTextRange&) const = default;
};

// What an attribute can hold; "AXFrame" reads as a Rect (anything else counts as no frame).
using AXValue =
    std::variant<std::string, Rect, Point, Size, bool, double, AXElement, std::vector<AXElement>, AXTextRange>;

// Notifications an observer can ask for.
namespace AXNotification {
inline constexpr const char* layoutChanged = "AXLayoutChanged";
inline constexpr const char* elementDestroyed = "AXUIElementDestroyed";
} // namespace AXNotification

// Called with the element that sent the notification and the notification's name.
using AXNotificationHandler = std::function<void(AXElement element, const std::string& notification)>;

// Watches one process's elements. Notifications reach the handler only through the observer's
// run-loop source, so only while it is in a loop and that loop runs in the source's mode (a
// default-mode source waits while a menu is tracked). Removing the source, or dropping the last
// reference, ends delivery.
class AXObserver {
public:
    virtual ~AXObserver() = default;
    virtual std::int32_t pid() const = 0;
    // Subscribes; `notificationAlreadyRegistered` when this element already has it on this observer.
    virtual AXError addNotification(AXElement element, std::string_view notification) = 0;
    virtual AXError removeNotification(AXElement element, std::string_view notification) = 0;
    virtual void addToRunLoop(RunLoop& loop, RunLoop::Mode mode) = 0;
    virtual void removeFromRunLoop() = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual AXElement applicationElement(std::int32_t pid) = 0;
    virtual AXElement systemWideElement() = 0;

    // The owning process of an element; fails for elements that are gone.
    virtual std::expected<std::int32_t, AXError> pid(AXElement element) = 0;

    virtual std::expected<AXValue, AXError> copyAttribute(AXElement element, std::string_view attribute) = 0;
    // Several attributes of one element in one message (one round trip to the owning process
    // instead of one per attribute): one answer per name into `values` (as long as `attributes`),
    // in order, each as `copyAttribute` gives it. The caller owns the answers' room, so a walk that
    // asks every element the same few names keeps them on its stack.
    virtual void copyAttributes(AXElement element, std::span<const std::string_view> attributes,
                                std::span<std::expected<AXValue, AXError>> values) {
        for (std::size_t index = 0; index < attributes.size() && index < values.size(); ++index)
            values[index] = copyAttribute(element, attributes[index]);
    }
    virtual AXError setAttribute(AXElement element, std::string_view attribute, const AXValue& value) = 0;

    // Bounds every later message to this element (seconds; 0 restores the system's default).
    virtual AXError setMessagingTimeout(AXElement element, double seconds) = 0;

    // Hit test at a global point (32-bit floats, as the platform takes them).
    virtual std::expected<AXElement, AXError> elementAtPosition(AXElement application, float x, float y) = 0;

    virtual AXError performAction(AXElement element, std::string_view action) = 0;
    // The names of the actions an element offers: "AXPress" and the like, and a custom action as
    // "Name:" followed by its name.
    virtual std::expected<std::vector<std::string>, AXError> copyActionNames(AXElement element) {
        (void)element;
        return std::unexpected(AXErrorCode::failure);
    }

    virtual bool isProcessTrusted() = 0;
    // The trust check with the prompt option: the system shows its own alert that leads the user
    // to the Accessibility list when the process is not trusted.
    virtual bool isProcessTrustedPrompting() { return isProcessTrusted(); }

    // An observer of a process's notifications; fails with the platform's error.
    virtual std::expected<std::shared_ptr<AXObserver>, AXError> createObserver(std::int32_t pid,
                                                                              AXNotificationHandler handler) {
        (void)pid;
        (void)handler;
        return std::unexpected(AXErrorCode::failure);
    }
};

} // namespace trelis
