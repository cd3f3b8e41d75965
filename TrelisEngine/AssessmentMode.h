#pragma once

// The engine's side of the concealing assertion: converts the engine's types into the framework's
// and wraps the result. `AssessmentAssertion` holds one activated assertion; releasing it only
// releases the handle, so whoever drops an assertion invalidates it first.

#include "TrelisEngine/MBAssessmentShim.h"
#include "core/model/SystemItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AssessmentAssertion {
public:
    explicit AssessmentAssertion(DynamicObjectPtr handle) : handle(std::move(handle)) {}
    DynamicObjectPtr handle;
    void invalidate(MBAssessmentShim& shim) const { shim.invalidate(handle); }
};

namespace AssessmentMode {

// Receives the framework's error (none on success), on any thread, later, or never.
using Completion = std::function<void(std::optional<std::string> error)>;

bool isAvailable(MBAssessmentShim& shim);

// None when no configuration or no assertion could be made; the completion is then never called.
std::shared_ptr<AssessmentAssertion> activate(MBAssessmentShim& shim, const std::vector<SystemItem>& allowing,
                                              const std::vector<std::string>& bundleIDs, Completion completion);
std::shared_ptr<AssessmentAssertion> activate(MBAssessmentShim& shim, const std::vector<int>& rawSystemItems,
                                              const std::vector<std::string>& bundleIDs, Completion completion);

std::string apiDescription(MBAssessmentShim& shim);

} // namespace AssessmentMode

} // namespace trelis
