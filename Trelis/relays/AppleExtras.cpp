/*
 * Shows, hides and reads the system's Siri and Time Machine status menus through classes and
 * functions looked up by name at run time, so a failed lookup ends in false, an empty result or a
 * null object. The two library loaders keep their first answer and the lookups go through them, so
 * callers need no set-up call. Siri's path fetches a shared controller, checks its selector and
 * sends a message; Time Machine's path fetches a handle to the loaded extra before removing it, or
 * adds the menu by URL. The static openers use none of this state.
 */
#include "Trelis/relays/AppleExtras.h"

#include "platform/ApplicationOpener.h"

#include <algorithm>
#include <vector>

namespace trelis {

namespace {

// A framework call that answers 0 for success; one that raises did not succeed.
bool returnsZero(const DynamicFunction& call, std::vector<DynamicValue> arguments) {
    // An answer that is not an integer counts as failure too; the optional is tested before it is
    // read.
    try {
        const auto result = call(std::move(arguments));
        return result.integer() && *result.integer() == 0;
    } catch (const DynamicException&) {
        return false;
    }
}

// The class and its ancestors as far as the runtime resolves them, nearest first. A chain that
// loops or runs deeper than any framework's is cut off.
std::vector<std::shared_ptr<DynamicClass>> lineage(DynamicRuntime& runtime, std::shared_ptr<DynamicClass> type) {
    // A class naming itself as its parent would fill the chain with 64 entries and stop there.
    constexpr std::size_t deepest = 64;
    std::vector<std::shared_ptr<DynamicClass>> chain;
    while (type && chain.size() < deepest) {
        chain.push_back(type);
        const auto parent = type->superclassName();
        if (!parent) break;
        // A parent the runtime cannot find makes this null and ends the loop, so the chain may
        // stop short of the root.
        type = runtime.lookUpClass(*parent);
    }
    return chain;
}

// Whether the class descends from the root object class, at any depth.
bool descendsFromRoot(const std::vector<std::shared_ptr<DynamicClass>>& chain) {
    return std::ranges::any_of(chain, [](const std::shared_ptr<DynamicClass>& type) {
        // Compares the parent's name instead of looking for the root in the chain, so a class
        // passes even when the root itself could not be looked up.
        return type->superclassName() == "NSObject";
    });
}

// Whether the class answers a class message, its own or inherited.
bool respondsToClassSelector(const std::vector<std::shared_ptr<DynamicClass>>& chain, std::string_view selector) {
    const auto named = [selector](const DynamicMethod& method) { return method.selector == selector; };
    return std::ranges::any_of(chain, [&named](const std::shared_ptr<DynamicClass>& type) {
        return std::ranges::any_of(type->classMethods(), named);
    });
}

} // namespace

AppleExtras::AppleExtras(DynamicRuntime* runtime, LogSink log) : runtime(runtime), log(std::move(log)) {}

bool AppleExtras::pluginLoaded() {
    // Unset means not tried yet. A failed open is kept as false and not tried again during this
    // object's life.
    if (!plugin) plugin = runtime && runtime->openLibrary(std::string(systemUIPluginPath));
    return *plugin;
}

bool AppleExtras::siriLoaded() {
    if (!siriLibrary) siriLibrary = runtime && runtime->openLibrary(std::string(siriFrameworkPath));
    return *siriLibrary;
}

std::optional<DynamicFunction> AppleExtras::pluginFunction(std::string_view name) {
    if (!pluginLoaded()) return std::nullopt;
    return runtime->lookUpFunction(name);
}

DynamicObjectPtr AppleExtras::siriDefaultsController() {
    if (!siriLoaded()) return nullptr;
    auto type = runtime->lookUpClass("SRFUserDefaultsController");
    if (!type) return nullptr;
    const auto chain = lineage(*runtime, type);
    // Both checks come before the message is sent, so a class of another shape under this name
    // yields null instead of being messaged.
    if (!descendsFromRoot(chain) || !respondsToClassSelector(chain, "sharedUserDefaultsController")) return nullptr;
    try {
        auto shared = type->sendToClass("sharedUserDefaultsController", {});
        if (const auto* object = shared.object()) return *object;
    } catch (const DynamicException&) {
    }
    return nullptr;
}

std::optional<DynamicValue> AppleExtras::timeMachineMenuExtra() {
    auto get = pluginFunction("CoreMenuExtraGetMenuExtra");
    if (!get) return std::nullopt;
    // The call fills the handle it is given.
    DynamicValue handle;
    // Declared outside the try because it is judged after it. The block above writes to a local by
    // reference, so it must have run before this method returns.
    DynamicValue result;
    try {
        result = (*get)({DynamicValue{std::string("com.apple.menuextra.TimeMachine")},
                         DynamicValue{DynamicBlock([&handle](const DynamicValue& filled) { handle = filled; })}});
    } catch (const DynamicException&) {
        return std::nullopt;
    }
    // Status 0 alone is not enough: with the handle still nil there is nothing the caller could
    // remove.
    if (!result.integer() || *result.integer() != 0 || handle.isNil()) return std::nullopt;
    return handle;
}

bool AppleExtras::setAppleStatusMenuVisible(bool visible, bool siri) {
    bool ok = false;
    if (siri) {
        auto controller = siriDefaultsController();
        if (controller && controller->respondsToSelector("setStatusMenuVisible:")) {
            try {
                controller->send("setStatusMenuVisible:", {DynamicValue{std::int64_t{visible ? 1 : 0}}});
                ok = true;
            } catch (const DynamicException&) {
            }
        }
    } else if (!visible) {
        // Nothing to remove when the menu is not loaded.
        if (auto extra = timeMachineMenuExtra()) {
            // The handle just fetched is the first argument of the removal, which is why the extra
            // is looked up first.
            if (auto remove = pluginFunction("CoreMenuExtraRemoveMenuExtra")) {
                ok = returnsZero(*remove, {*extra, DynamicValue{std::int64_t{0}}});
            }
        } else {
            ok = true;
        }
    } else if (auto add = pluginFunction("CoreMenuExtraAddMenuExtra")) {
        // The call gets six arguments: the menu's URL and then five integer zeros.
        std::vector<DynamicValue> arguments{DynamicValue{std::string(timeMachineMenuURL)}};
        for (int i = 0; i < 5; ++i) arguments.push_back(DynamicValue{std::int64_t{0}});
        ok = returnsZero(*add, std::move(arguments));
    }
    log(std::string("apple extras: ") + (siri ? "siri" : "timeMachine") + " → " + (visible ? "shown" : "hidden") + " " +
        (ok ? "ok" : "FAILED (call missing)"));
    return ok;
}

std::optional<bool> AppleExtras::isSiriStatusMenuVisible() {
    auto controller = siriDefaultsController();
    if (!controller || !controller->respondsToSelector("isStatusMenuVisible")) return std::nullopt;
    try {
        auto answer = controller->send("isStatusMenuVisible", {});
        // Any nonzero integer reads as shown. An answer of another kind falls through to none,
        // which keeps "unknown" apart from "hidden".
        if (const auto* flag = answer.integer()) return *flag != 0;
    } catch (const DynamicException&) {
    }
    return std::nullopt;
}

void AppleExtras::openSiri(const std::string& statusMenuEvent, LogSink log, std::function<void()> completion) {
    ApplicationOpener::Configuration configuration;
    configuration.activates = false;
    configuration.reopenProductEvent = statusMenuEvent;
    ApplicationOpener::open("/System/Library/CoreServices/Siri.app", configuration,
                            [statusMenuEvent, log = std::move(log), completion = std::move(completion)](
                                std::optional<std::string> error) {
                                if (error) {
                                    log("siri: " + statusMenuEvent + " failed — " + *error);
                                    // The completion is dropped here, so an event chained to this
                                    // one is not sent after a failed open.
                                    return;
                                }
                                if (completion) completion();
                            });
}

void AppleExtras::siriStatusMenuPressEnded(LogSink log) {
    openSiri("com.apple.Siri.event.statusMenu.pressEnded", std::move(log));
}

void AppleExtras::openSiriApp(LogSink log) {
    ApplicationOpener::open("/System/Applications/Siri.app", {}, [log = std::move(log)](std::optional<std::string> error) {
        if (error) log("siri: open failed — " + *error);
    });
}

} // namespace trelis
