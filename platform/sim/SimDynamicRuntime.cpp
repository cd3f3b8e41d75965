/*
 * Answers lookups of libraries, classes and functions by name out of the simulated desktop's state
 * and the option fields of the runtime. Opening a library sets a flag that stays set, and the
 * class, login and menu-extra lookups give nothing until their library's flag is up; the cursor
 * and window-server functions need no opening. The assertion classes lead from alloc through init
 * to an activation, which begins an assertion on the desktop at once and settles it directly or
 * from a timer. Objects and functions handed out keep references or pointers to the desktop or to
 * the runtime's option structs, so both must outlive them.
 */
#include "sim/SimDynamicRuntime.h"

#include "platform/DynamicRuntime.h"
#include "platform/EventSystem.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"

#include <algorithm>
#include <set>
#include <vector>

namespace trelis {

namespace {

constexpr std::string_view configurationInit = "initWithAllowedSystemItems:allowedBundleIdentifiers:";
constexpr std::string_view activation = "activateWithConfiguration:completionHandler:";

class Configuration final : public DynamicObject {
public:
    explicit Configuration(SimDesktop& desktop) : desktop(desktop) {}
    std::string className() const override { return "MBAssessmentModeConfiguration"; }
    // Options are read again at each question, so clearing `configurationInitializer` also takes
    // the selector away from objects that were allocated earlier.
    bool respondsToSelector(std::string_view selector) const override {
        return (selector == configurationInit && desktop.framework.configurationInitializer) || selector == "init";
    }
    // Both initializers end in the same return of the object itself. The long one given anything
    // but two arguments stores nothing and still answers the object, with both lists left as they
    // were.
    DynamicValue send(std::string_view selector, std::vector<DynamicValue> arguments) override {
        if (!respondsToSelector(selector))
            throw DynamicException("NSInvalidArgumentException", "unrecognized selector " + std::string(selector));
        if (selector == configurationInit && arguments.size() == 2) {
            // Values are taken one by one, so an entry without an integer is skipped and the rest
            // still count. Nothing is cleared first: a second init appends to `systemItems`, while
            // repeated bundle names collapse in the set.
            if (auto list = std::get_if<std::vector<DynamicValue>>(&arguments[0].value))
                for (const auto& entry : *list)
                    if (auto number = entry.integer()) systemItems.push_back(*number);
            if (auto list = std::get_if<std::vector<DynamicValue>>(&arguments[1].value))
                for (const auto& entry : *list)
                    if (auto text = std::get_if<std::string>(&entry.value)) bundles.insert(*text);
        }
        return DynamicValue{self.lock()};
    }
    // Weak because the object would otherwise own itself and never be freed. `alloc` must fill it
    // before the first message, or init would answer a null object.
    std::weak_ptr<Configuration> self;
    std::vector<std::int64_t> systemItems;
    std::set<std::string> bundles;

private:
    SimDesktop& desktop;
};

class Assertion final : public DynamicObject {
public:
    explicit Assertion(SimDesktop& desktop) : desktop(desktop) {}
    std::string className() const override { return "MBAssessmentModeAssertion"; }
    bool respondsToSelector(std::string_view selector) const override {
        if (selector == activation) return desktop.framework.activationSelector;
        if (selector == "invalidate") return desktop.framework.invalidateSelector;
        return selector == "init";
    }
    // The selector check up front admits three selectors at most. With init and invalidate handled
    // and returned, whatever reaches the lower half is the activation, so a new selector needs its
    // own branch above that point.
    DynamicValue send(std::string_view selector, std::vector<DynamicValue> arguments) override {
        if (!respondsToSelector(selector))
            throw DynamicException("NSInvalidArgumentException", "unrecognized selector " + std::string(selector));
        if (selector == "init") {
            // An empty value stands for nil here, which lets a caller meet an allocation that
            // succeeds and an init that does not.
            if (desktop.framework.assertionInitReturnsNil) return DynamicValue{};
            return DynamicValue{self.lock()};
        }
        if (selector == "invalidate") {
            // `index` is empty until an activation has begun, so invalidating earlier does
            // nothing. It is not reset afterwards, and a second invalidate passes the same number
            // to the desktop again.
            if (index) desktop.invalidateAssertion(*index);
            return DynamicValue{};
        }
        // Raised before the desktop hears of the assertion, so a refused activation leaves `index`
        // untouched and starts no timer.
        if (desktop.framework.activationThrows)
            throw DynamicException("NSInternalInconsistencyException", "assessment mode is not permitted");
        // Stays null when the first argument is absent, is no object or is an object of another
        // class; the assertion then begins with empty lists instead of failing.
        std::shared_ptr<Configuration> configuration;
        if (!arguments.empty())
            if (auto object = arguments[0].object()) configuration = std::dynamic_pointer_cast<Configuration>(*object);
        DynamicBlock completion;
        if (arguments.size() > 1)
            if (auto block = std::get_if<DynamicBlock>(&arguments[1].value)) completion = *block;
        // Beginning and activating are separate steps. The number is stored now, so an invalidate
        // sent while the completion is still pending already has an assertion to name.
        index = desktop.beginAssertion(configuration ? configuration->systemItems : std::vector<std::int64_t>{},
                                       configuration ? configuration->bundles : std::set<std::string>{});
        // A copy, so the outcome is fixed at the moment of activation: changing the desktop's
        // options during the delay does not alter a completion already on its way.
        auto options = desktop.framework;
        int assertion = *index;
        SimDesktop* owner = &desktop;
        // The concealment takes effect at once and the block is dropped, which shows a caller an
        // activation that works but is never confirmed.
        if (options.completion == SimFrameworkOptions::Completion::never) {
            owner->activateAssertion(assertion);
            return DynamicValue{};
        }
        // The timer captures the desktop, the number and the block but not this object, so the
        // assertion object may be released before the delay ends. `alive` is what tells whether
        // `owner` may still be used.
        desktop.timeSource().after(options.completionDelay, [owner, alive = desktop.lifetime(), assertion, options, completion] {
            const bool ok = options.completion == SimFrameworkOptions::Completion::success;
            {
                // The visit covers only the touch of the desktop and ends with this scope, before
                // the completion runs. If the desktop is gone, the block is not called either.
                auto visit = SimLifetime::visit(alive);
                if (!visit) return;
                if (ok) owner->activateAssertion(assertion);
            }
            if (!completion) return;
            // The block learns the outcome from its one argument: an empty value means success, a
            // string carries the error. The activation above has already happened by then, so a
            // successful completion sees it in place.
            if (ok) {
                completion(DynamicValue{});
            } else {
                completion(DynamicValue{std::string("MBErrorDomain 3: activation refused")});
            }
        });
        return DynamicValue{};
    }
    std::weak_ptr<Assertion> self;
    std::optional<int> index;

private:
    SimDesktop& desktop;
};

// One type plays both framework classes, and `isConfiguration` picks which set of names, selectors
// and objects it answers with. It holds no other state, so a new one can be made at each lookup.
class SimClass final : public DynamicClass {
public:
    SimClass(SimDesktop& desktop, bool isConfiguration) : desktop(desktop), isConfiguration(isConfiguration) {}
    std::string name() const override {
        return isConfiguration ? "MBAssessmentModeConfiguration" : "MBAssessmentModeAssertion";
    }
    std::optional<std::string> superclassName() const override { return "NSObject"; }
    // Repeats the conditions of the instances' own `respondsToSelector`. The two must change
    // together, or a class would promise a selector that its objects then reject with an
    // exception.
    bool instancesRespondToSelector(std::string_view selector) const override {
        if (isConfiguration) return selector == "init" || (selector == configurationInit && desktop.framework.configurationInitializer);
        if (selector == activation) return desktop.framework.activationSelector;
        if (selector == "invalidate") return desktop.framework.invalidateSelector;
        return selector == "init";
    }
    // `self` can be set only after make_shared has created an owner for it to point at, hence the
    // two steps here and not in the constructor.
    DynamicObjectPtr alloc() override {
        if (isConfiguration) {
            auto object = std::make_shared<Configuration>(desktop);
            object->self = object;
            return object;
        }
        auto object = std::make_shared<Assertion>(desktop);
        object->self = object;
        return object;
    }
    std::vector<DynamicMethod> classMethods() const override { return {{"new", "@16@0:8"}}; }
    // These lists are fixed and ignore the options that withhold selectors, so a listed name is no
    // proof that an instance answers it. An entry with std::nullopt carries no type string.
    std::vector<DynamicMethod> instanceMethods() const override {
        if (isConfiguration) return {{std::string(configurationInit), "@32@0:8@16@24"}};
        return {{std::string(activation), "v32@0:8@16@?24"}, {"invalidate", "v16@0:8"}, {"state", std::nullopt}};
    }
    std::vector<DynamicProperty> properties() const override {
        if (isConfiguration) return {{"allowedBundleIdentifiers", "T@\"NSArray\",R,C"}};
        return {{"active", std::nullopt}};
    }

private:
    SimDesktop& desktop;
    bool isConfiguration;
};

// Siri's defaults controller: its status-menu visibility lives in the runtime's options.
class SiriController final : public DynamicObject {
public:
    explicit SiriController(SimDynamicRuntime::AppleMenus& menus) : menus(menus) {}
    std::string className() const override { return "SRFUserDefaultsController"; }
    bool respondsToSelector(std::string_view selector) const override {
        return menus.siriSelectors && (selector == "setStatusMenuVisible:" || selector == "isStatusMenuVisible");
    }
    // The flag lives in `menus`, not in the object, so every controller sees the same visibility.
    // Any nonzero integer shows the menu: setting 2 reads back as 1. A missing or non-integer
    // argument leaves it unchanged.
    DynamicValue send(std::string_view selector, std::vector<DynamicValue> arguments) override {
        if (!respondsToSelector(selector))
            throw DynamicException("NSInvalidArgumentException", "unrecognized selector " + std::string(selector));
        if (selector == "isStatusMenuVisible") return DynamicValue{std::int64_t{menus.siriMenuVisible ? 1 : 0}};
        if (!arguments.empty())
            if (auto flag = arguments[0].integer()) menus.siriMenuVisible = *flag != 0;
        return DynamicValue{};
    }

private:
    SimDynamicRuntime::AppleMenus& menus;
};

// Used as the base class's own name, as the controller's superclass name and as the lookup key.
// Sharing one constant keeps a walk from the controller up to its base from breaking.
constexpr std::string_view siriBaseClass = "SRFSharedDefaultsBase";

// The base class that holds the shared-instance class method when the controller inherits it.
class SiriBaseClass final : public DynamicClass {
public:
    std::string name() const override { return std::string(siriBaseClass); }
    std::optional<std::string> superclassName() const override { return "NSObject"; }
    bool instancesRespondToSelector(std::string_view) const override { return false; }
    // The base exists to be found and to list its class method; it makes no instances, so callers
    // get null here.
    DynamicObjectPtr alloc() override { return nullptr; }
    std::vector<DynamicMethod> classMethods() const override { return {{"sharedUserDefaultsController", "@16@0:8"}}; }
    std::vector<DynamicMethod> instanceMethods() const override { return {}; }
    std::vector<DynamicProperty> properties() const override { return {}; }
};

class SiriControllerClass final : public DynamicClass {
public:
    explicit SiriControllerClass(SimDynamicRuntime::AppleMenus& menus) : menus(menus) {}
    std::string name() const override { return "SRFUserDefaultsController"; }
    std::optional<std::string> superclassName() const override {
        return menus.siriClassInherits ? std::string(siriBaseClass) : std::string("NSObject");
    }
    bool instancesRespondToSelector(std::string_view selector) const override {
        return menus.siriSelectors && (selector == "setStatusMenuVisible:" || selector == "isStatusMenuVisible");
    }
    DynamicObjectPtr alloc() override { return std::make_shared<SiriController>(menus); }
    // With inheritance on, the method is listed on the base alone, so a search that does not climb
    // to the superclass finds nothing. `sendToClass` still answers it on the controller's class,
    // as an inherited method would.
    std::vector<DynamicMethod> classMethods() const override {
        if (menus.siriClassInherits) return {};
        return {{"sharedUserDefaultsController", "@16@0:8"}};
    }
    std::vector<DynamicMethod> instanceMethods() const override {
        return {{"setStatusMenuVisible:", "v20@0:8B16"}, {"isStatusMenuVisible", "B16@0:8"}};
    }
    std::vector<DynamicProperty> properties() const override { return {}; }
    DynamicValue sendToClass(std::string_view selector, std::vector<DynamicValue>) override {
        if (selector != "sharedUserDefaultsController")
            throw DynamicException("NSInvalidArgumentException", "unrecognized class selector " + std::string(selector));
        // Made at the first request and kept, so repeated calls return the same object. This holds
        // across lookups because the runtime also keeps this class object.
        if (!shared) shared = std::make_shared<SiriController>(menus);
        return DynamicValue{DynamicObjectPtr(shared)};
    }

private:
    SimDynamicRuntime::AppleMenus& menus;
    std::shared_ptr<SiriController> shared;
};

} // namespace

SimDynamicRuntime::SimDynamicRuntime(SimDesktop& desktop) : desktop(desktop) {}

// Counts attempts, not successes: the counters go up before presence is checked. A library that is
// withdrawn later stays open once it has been opened, since no path clears the flags.
bool SimDynamicRuntime::openLibrary(const std::string& path) {
    std::lock_guard guard(lock);
    ++opens;
    if (path == loginFrameworkPath) {
        ++appleOpens[path];
        if (login.present) loginOpened = true;
        return login.present;
    }
    if (path == systemUIPluginPath || path == siriFrameworkPath) {
        ++appleOpens[path];
        const bool present = path == systemUIPluginPath ? appleMenus.systemUIPlugin : appleMenus.siriFramework;
        // The conditional chooses which of the two flags is assigned, so opening one library does
        // not make the other's names available.
        if (present) (path == systemUIPluginPath ? pluginOpened : siriOpened) = true;
        return present;
    }
    if (path != frameworkPath || !desktop.framework.libraryPresent) return false;
    opened = true;
    return true;
}

// Covers the login, system UI and Siri paths, failed attempts included. Other paths, the menu-bar
// framework's among them, answer 0 and show up only in `libraryOpens`.
int SimDynamicRuntime::appleLibraryOpens(const std::string& path) const {
    std::lock_guard guard(lock);
    auto found = appleOpens.find(path);
    return found == appleOpens.end() ? 0 : found->second;
}

int SimDynamicRuntime::libraryOpens() const {
    std::lock_guard guard(lock);
    return opens;
}

// A class is found when its library was opened and its option is on, and null covers both failures
// alike. Library presence is not asked again, only the flag left by `openLibrary`.
std::shared_ptr<DynamicClass> SimDynamicRuntime::lookUpClass(std::string_view name) {
    if (name == "SRFUserDefaultsController") {
        std::lock_guard guard(lock);
        if (!siriOpened || !appleMenus.siriClass) return nullptr;
        // Kept in a member because the class object holds the shared controller; a fresh one per
        // lookup would hand out a different shared instance each time.
        if (!siriClass) siriClass = std::make_shared<SiriControllerClass>(appleMenus);
        return siriClass;
    }
    if (name == siriBaseClass) {
        std::lock_guard guard(lock);
        if (!siriOpened || !appleMenus.siriClass || !appleMenus.siriClassInherits) return nullptr;
        return std::make_shared<SiriBaseClass>();
    }
    {
        std::lock_guard guard(lock);
        if (!opened) return nullptr;
    }
    if (name == "MBAssessmentModeConfiguration" && desktop.framework.configurationClass)
        return std::make_shared<SimClass>(desktop, true);
    if (name == "MBAssessmentModeAssertion" && desktop.framework.assertionClass)
        return std::make_shared<SimClass>(desktop, false);
    return nullptr;
}

// Whether a function exists is settled here, at lookup. Most answers are read when it is called,
// so a result option changed in between takes effect, and a function found earlier keeps working
// after its option is withdrawn.
std::optional<DynamicFunction> SimDynamicRuntime::lookUpFunction(std::string_view name) {
    SimDesktop* owner = &desktop;
    if (name == "CGCursorIsVisible" && cursorVisibilityCall)
        return DynamicFunction([owner](std::vector<DynamicValue>) {
            return DynamicValue{std::int64_t{owner->events().cursorVisible() ? 1 : 0}};
        });
    if (name.starts_with("SAC")) {
        std::lock_guard guard(lock);
        if (!loginOpened || std::ranges::count(login.missingFunctions, std::string(name))) return std::nullopt;
        LoginFramework* framework = &login;
        // Copied because the view may point at text that is gone by the time the returned function
        // is called.
        const std::string called(name);
        return DynamicFunction([framework, called](std::vector<DynamicValue> arguments) {
            std::string call = called;
            // Only a string argument joins the record; with any other kind, or none, the bare
            // function name is logged.
            if (!arguments.empty())
                if (const auto* text = std::get_if<std::string>(&arguments[0].value)) call += " " + *text;
            framework->calls.push_back(call);
            if (called == "SACSwitchToUser") return DynamicValue{framework->switchResult};
            if (called == "SACSwitchToLoginWindow") return DynamicValue{framework->loginWindowResult};
            // Serves every remaining name with this prefix, not just the lock call, unless it is
            // listed in `missingFunctions`.
            return DynamicValue{framework->lockResult};
        });
    }
    if (name.starts_with("CoreMenuExtra")) {
        std::lock_guard guard(lock);
        if (!pluginOpened || !appleMenus.menuExtraFunctions) return std::nullopt;
        AppleMenus* menus = &appleMenus;
        if (name == "CoreMenuExtraGetMenuExtra")
            return DynamicFunction([menus](std::vector<DynamicValue> arguments) {
                // Without the menu on the bar the block is not called, so the caller must go by
                // the code and not expect a handle.
                if (!menus->timeMachineLoaded) return DynamicValue{std::int64_t{-1}};
                // The out-parameter: a block given second receives the handle.
                if (arguments.size() > 1)
                    if (auto* receive = std::get_if<DynamicBlock>(&arguments[1].value); receive && *receive)
                        (*receive)(DynamicValue{std::int64_t{0x7E1}});
                return DynamicValue{std::int64_t{0}};
            });
        if (name == "CoreMenuExtraAddMenuExtra")
            return DynamicFunction([menus](std::vector<DynamicValue>) {
                ++menus->addCalls;
                // Only a result of 0 changes the bar. With `addResult` at 5 the call is counted
                // and 5 is returned, but the menu stays as it was; removal follows the same rule.
                if (menus->addResult == 0) menus->timeMachineLoaded = true;
                return DynamicValue{menus->addResult};
            });
        if (name == "CoreMenuExtraRemoveMenuExtra")
            return DynamicFunction([menus](std::vector<DynamicValue>) {
                ++menus->removeCalls;
                if (menus->removeResult == 0) menus->timeMachineLoaded = false;
                return DynamicValue{menus->removeResult};
            });
        return std::nullopt;
    }
    // Shared by two groups of functions that take a connection, so either option alone is enough
    // to bring it in.
    if (name == "CGSMainConnectionID" && (connectionPropertyResult || spaceCalls.present))
        return DynamicFunction([](std::vector<DynamicValue>) { return DynamicValue{std::int64_t{7}}; });
    if (spaceCalls.present) {
        if (name == "CGSGetActiveSpace")
            return DynamicFunction([owner](std::vector<DynamicValue>) {
                return DynamicValue{owner->windowServer().activeSpace()};
            });
        // (connection, mask, the window numbers) → the Spaces of those windows.
        if ((name == "SLSCopySpacesForWindows" && spaceCalls.skylight) || name == "CGSCopySpacesForWindows")
            return DynamicFunction([owner](std::vector<DynamicValue> arguments) {
                // A set, so a Space shared by several windows is reported once, in ascending
                // order: windows on Spaces {5, 3} and {5} give 3, 5. Fewer than three arguments,
                // or a third that is no list, give an empty list.
                std::set<std::int64_t> spaces;
                if (arguments.size() > 2)
                    if (const auto* windows = std::get_if<std::vector<DynamicValue>>(&arguments[2].value))
                        for (const auto& window : *windows)
                            if (const auto* number = window.integer())
                                for (auto space : owner->windowServer().spacesOf(static_cast<WindowNumber>(*number)))
                                    spaces.insert(space);
                std::vector<DynamicValue> answer;
                for (auto space : spaces) answer.push_back(DynamicValue{space});
                return DynamicValue{std::move(answer)};
            });
    }
    if (connectionPropertyResult) {
        // Taken by value at lookup, unlike the results above: a later change of the option reaches
        // only functions looked up after it.
        std::int64_t result = *connectionPropertyResult;
        if (name == "CGSSetConnectionProperty")
            return DynamicFunction([result](std::vector<DynamicValue>) { return DynamicValue{result}; });
    }
    return std::nullopt;
}

} // namespace trelis
