#pragma once

// The dynamic object runtime of the simulated desktop. It knows one private library, the menu-bar
// client framework, whose two classes front the desktop's concealing assertion; `framework`
// options of the desktop withhold the library, a class or a selector, make messages raise, and
// delay, fail or drop the activation's completion. It also serves the few plain functions reached
// by name (cursor visibility, the window server's connection property).

#include "platform/DynamicRuntime.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace trelis {

class SimDesktop;

class SimDynamicRuntime final : public DynamicRuntime {
public:
    static constexpr const char* frameworkPath =
        "/System/Library/PrivateFrameworks/MenuBarClientCore.framework/MenuBarClientCore";

    explicit SimDynamicRuntime(SimDesktop& desktop);

    bool openLibrary(const std::string& path) override;
    std::shared_ptr<DynamicClass> lookUpClass(std::string_view name) override;
    std::optional<DynamicFunction> lookUpFunction(std::string_view name) override;

    // Plain functions: present by default are "CGCursorIsVisible"; the connection-property pair is
    // missing unless `connectionPropertyResult` is set (0 accepts, anything else refuses).
    bool cursorVisibilityCall = true;
    std::optional<std::int64_t> connectionPropertyResult;

    int libraryOpens() const;

private:
    SimDesktop& desktop;
    mutable std::mutex lock;
    bool opened = false;
    int opens = 0;
};

} // namespace trelis
