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
#include <vector>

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

    // The window server's Spaces calls, missing unless present: "CGSGetActiveSpace" (a connection)
    // answers the active Space; "SLSCopySpacesForWindows" (a connection, a mask, the window
    // numbers) the Spaces of those windows, or only its older twin "CGSCopySpacesForWindows"
    // without `skylight`. "CGSMainConnectionID" comes with them.
    struct SpaceCalls {
        bool present = false;
        bool skylight = true;
    };
    SpaceCalls spaceCalls;

    int libraryOpens() const;

    // The system's Siri and Time Machine menus behind two more private libraries, both missing
    // unless made present. "CoreMenuExtraGetMenuExtra" (an identifier, a block that receives the handle) answers a code;
    // "CoreMenuExtraAddMenuExtra" (a bundle URL and five zeros) and "CoreMenuExtraRemoveMenuExtra"
    // (a handle, 0) answer a code. Siri's defaults controller class answers its shared instance.
    static constexpr const char* systemUIPluginPath =
        "/System/Library/PrivateFrameworks/SystemUIPlugin.framework/SystemUIPlugin";
    static constexpr const char* siriFrameworkPath =
        "/System/Library/PrivateFrameworks/SiriFoundation.framework/SiriFoundation";
    struct AppleMenus {
        bool systemUIPlugin = false;     // the library opens
        bool menuExtraFunctions = true;  // its three functions are there
        bool timeMachineLoaded = true;   // Time Machine's menu is on the bar
        std::int64_t addResult = 0;
        std::int64_t removeResult = 0;
        int addCalls = 0;
        int removeCalls = 0;
        bool siriFramework = false;      // the library opens
        bool siriClass = true;
        // The controller's class inherits its class method from a base class between it and the
        // root class, as a framework that splits its controllers does.
        bool siriClassInherits = false;
        bool siriSelectors = true;       // the controller answers both visibility selectors
        bool siriMenuVisible = true;
    };
    AppleMenus appleMenus;
    int appleLibraryOpens(const std::string& path) const;

    // The login framework, missing unless made present: "SACSwitchToUser" (a short name),
    // "SACSwitchToLoginWindow" and "SACLockScreenImmediate" answer their result, and each call is
    // recorded ("SACSwitchToUser alex").
    static constexpr const char* loginFrameworkPath = "/System/Library/PrivateFrameworks/login.framework/login";
    struct LoginFramework {
        bool present = false;
        std::vector<std::string> missingFunctions;
        std::int64_t switchResult = 0;
        std::int64_t loginWindowResult = 0;
        std::int64_t lockResult = 0;
        std::vector<std::string> calls;
    };
    LoginFramework login;

private:
    SimDesktop& desktop;
    mutable std::mutex lock;
    bool opened = false;
    std::map<std::string, int> appleOpens;
    bool pluginOpened = false;
    bool siriOpened = false;
    bool loginOpened = false;
    std::shared_ptr<DynamicClass> siriClass;
    int opens = 0;
};

} // namespace trelis
