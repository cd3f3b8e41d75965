/*
 * Turns a request for a concealing assertion into the framework's dynamic values and wraps the
 * activated handle for the engine. The typed `activate` maps system items to raw numbers and
 * passes them to the raw overload, which builds the configuration, then activates it with a block
 * that owns the completion. A failure at either step ends the call with a null pointer.
 */
#include "TrelisEngine/AssessmentMode.h"

namespace trelis {

bool AssessmentMode::isAvailable(MBAssessmentShim& shim) { return shim.isAvailable(); }

std::shared_ptr<AssessmentAssertion> AssessmentMode::activate(MBAssessmentShim& shim,
                                                              const std::vector<SystemItem>& allowing,
                                                              const std::vector<std::string>& bundleIDs,
                                                              Completion completion) {
    std::vector<int> raw;
    raw.reserve(allowing.size());
    for (SystemItem item : allowing) raw.push_back(toRaw(item));
    return activate(shim, raw, bundleIDs, std::move(completion));
}

std::shared_ptr<AssessmentAssertion> AssessmentMode::activate(MBAssessmentShim& shim,
                                                              const std::vector<int>& rawSystemItems,
                                                              const std::vector<std::string>& bundleIDs,
                                                              Completion completion) {
    std::vector<DynamicValue> numbers;
    numbers.reserve(rawSystemItems.size());
    for (int raw : rawSystemItems) numbers.push_back(DynamicValue{std::int64_t{raw}});
    auto configuration = shim.makeConfiguration(std::move(numbers), bundleIDs);
    if (!configuration) return nullptr;
    // Nil becomes none, a text is handed on as it is, and a value of another type becomes the
    // plain word "error", so a failure never looks like success. The check for an empty completion
    // matters because calling an empty std::function throws.
    DynamicBlock block = [completion = std::move(completion)](const DynamicValue& error) {
        if (!completion) return;
        if (error.isNil()) {
            completion(std::nullopt);
        } else if (auto text = std::get_if<std::string>(&error.value)) {
            completion(*text);
        } else {
            completion(std::string("error"));
        }
    };
    auto handle = shim.activateAssertion(configuration, std::move(block));
    if (!handle) return nullptr;
    return std::make_shared<AssessmentAssertion>(std::move(handle));
}

std::string AssessmentMode::apiDescription(MBAssessmentShim& shim) { return shim.describeClasses(); }

} // namespace trelis
