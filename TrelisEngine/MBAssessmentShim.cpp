/*
 * Reaches the framework's classes and methods by name through the dynamic runtime, so nothing here
 * links against them. Calls that need the classes go through isAvailable, which triggers the
 * one-time load, so no separate set-up call is required. A configuration from makeConfiguration is
 * handed to activateAssertion, and the assertion that returns is what invalidate takes. Sends run
 * inside a try block that turns a standard exception into a log line.
 */
#include "TrelisEngine/MBAssessmentShim.h"

namespace trelis {

namespace {

constexpr std::string_view configurationInitializer = "initWithAllowedSystemItems:allowedBundleIdentifiers:";
constexpr std::string_view activationSelector = "activateWithConfiguration:completionHandler:";

std::string describeException(const std::exception& error) { return error.what(); }

void describeClass(std::string& text, DynamicClass& type) {
    text += type.name() + " (superclass " + type.superclassName().value_or("?") + ")\n";
    for (const auto& method : type.classMethods())
        text += "  +" + method.selector + "  [" + method.typeEncoding.value_or("?") + "]\n";
    for (const auto& method : type.instanceMethods())
        text += "  -" + method.selector + "  [" + method.typeEncoding.value_or("?") + "]\n";
    for (const auto& property : type.properties())
        text += "  @property " + property.name + "  [" + property.attributes.value_or("?") + "]\n";
    text += "\n";
}

} // namespace

MBAssessmentShim::MBAssessmentShim(DynamicRuntime& runtime) : runtime(runtime) {}

void MBAssessmentShim::load() {
    // Concurrent callers wait here until the first run ends, so the plain members it sets are
    // visible to them. An early return still counts as that run: a failed load is not tried again.
    std::call_once(loadOnce, [this] {
        // The library handle is deliberately neither kept nor closed: the classes live as long as the process.
        if (!runtime.openLibrary(frameworkPath)) return;
        auto configuration = runtime.lookUpClass("MBAssessmentModeConfiguration");
        auto assertion = runtime.lookUpClass("MBAssessmentModeAssertion");
        if (!configuration || !assertion) return;
        // Stored only once both lookups have succeeded, so available being true means neither
        // class pointer is null.
        configurationClass = std::move(configuration);
        assertionClass = std::move(assertion);
        available = true;
    });
}

bool MBAssessmentShim::isAvailable() {
    load();
    return available;
}

DynamicObjectPtr MBAssessmentShim::makeConfiguration(std::vector<DynamicValue> allowedSystemItems,
                                                     std::vector<std::string> allowedBundleIdentifiers) {
    if (!isAvailable()) return nullptr;
    if (!configurationClass->instancesRespondToSelector(configurationInitializer)) return nullptr;
    try {
        auto instance = configurationClass->alloc();
        if (!instance) return nullptr;
        // Arguments travel as DynamicValue, so each string is wrapped and then the list itself:
        // two identifiers become one argument holding two values.
        std::vector<DynamicValue> bundles;
        bundles.reserve(allowedBundleIdentifiers.size());
        for (auto& bundle : allowedBundleIdentifiers) bundles.push_back(DynamicValue{std::move(bundle)});
        auto result = instance->send(configurationInitializer,
                                     {DynamicValue{std::move(allowedSystemItems)}, DynamicValue{std::move(bundles)}});
        auto object = result.object();
        // Null covers both a result that is no object and an object result that is itself nil.
        return object ? *object : nullptr;
    } catch (const std::exception& error) {
        SystemLog::write("[MBAssessmentShim] makeConfiguration raised: " + describeException(error));
        return nullptr;
    }
}

DynamicObjectPtr MBAssessmentShim::activateAssertion(const DynamicObjectPtr& configuration, DynamicBlock completion) {
    if (!configuration || !isAvailable()) return nullptr;
    if (!assertionClass->instancesRespondToSelector(activationSelector)) {
        SystemLog::write("[MBAssessmentShim] no known activation selector on " + assertionClass->name());
        return nullptr;
    }
    try {
        auto allocated = assertionClass->alloc();
        if (!allocated) return nullptr;
        // init may hand back a different object than alloc did, so only its result is used from
        // here on.
        auto initialised = allocated->send("init", {});
        auto object = initialised.object();
        if (!object || !*object) return nullptr;
        DynamicObjectPtr assertion = *object;
        assertion->send(activationSelector, {DynamicValue{configuration}, DynamicValue{std::move(completion)}});
        // Non-null means the request was sent, not that it succeeded; that is told through the
        // completion.
        return assertion;
    } catch (const std::exception& error) {
        SystemLog::write("[MBAssessmentShim] activateAssertion raised: " + describeException(error));
        return nullptr;
    }
}

void MBAssessmentShim::invalidate(const DynamicObjectPtr& assertion) {
    if (!assertion) return;
    try {
        // An assertion without this selector is left as it is, with no log line.
        if (assertion->respondsToSelector("invalidate")) assertion->send("invalidate", {});
    } catch (const std::exception& error) {
        SystemLog::write("[MBAssessmentShim] invalidate raised: " + describeException(error));
    }
}

std::string MBAssessmentShim::describeClasses() {
    if (!isAvailable()) return "MenuBarClientCore: classes NOT resolved\n";
    std::string text;
    describeClass(text, *configurationClass);
    describeClass(text, *assertionClass);
    return text;
}

} // namespace trelis
