#pragma once

// The thin layer over the private menu-bar client framework: loads it by path once, resolves its
// two classes and three selectors by name, and turns everything the framework raises into a nil
// result and a line in the system log. Nothing here throws.

#include "platform/DynamicRuntime.h"

#include <mutex>
#include <string>
#include <vector>

namespace trelis {

class MBAssessmentShim {
public:
    static constexpr const char* frameworkPath =
        "/System/Library/PrivateFrameworks/MenuBarClientCore.framework/MenuBarClientCore";

    // The runtime outlives the shim (the desktop owns both).
    explicit MBAssessmentShim(DynamicRuntime& runtime);

    // True when the framework loaded and both classes resolved; loads once first.
    bool isAvailable();
    // Opens the framework and resolves the classes; runs once, whichever thread asks first.
    void load();

    // A new configuration, or nil: not available, no initialiser, or the framework raised.
    DynamicObjectPtr makeConfiguration(std::vector<DynamicValue> allowedSystemItems,
                                       std::vector<std::string> allowedBundleIdentifiers);
    // The new, activating assertion, or nil. The completion receives the framework's one argument
    // (nil on success) on any thread, later, or never.
    DynamicObjectPtr activateAssertion(const DynamicObjectPtr& configuration, DynamicBlock completion);
    // Nil-safe; needs no loaded framework.
    void invalidate(const DynamicObjectPtr& assertion);

    std::string describeClasses();

private:
    DynamicRuntime& runtime;
    std::once_flag loadOnce;
    bool available = false;
    std::shared_ptr<DynamicClass> configurationClass;
    std::shared_ptr<DynamicClass> assertionClass;
};

} // namespace trelis
