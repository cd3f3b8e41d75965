/*
 * Validates an event by visiting whichever alternative it holds and testing that alternative's own
 * fields.
 */
#include "core/wire/HelperEvent.h"

#include <cmath>

namespace trelis {

namespace {

bool fits(const std::string& name) { return !name.empty() && name.size() <= HelperEvent::maxNameBytes; }

// Each alternative has its own overload, so adding one to the variant without a check here stops
// the build instead of letting it through.
struct Check {
    bool operator()(const HelperEvent::Ready& event) const { return fits(event.bundle); }
    bool operator()(const HelperEvent::Hosted& event) const { return fits(event.bundle) && fits(event.title); }
    bool operator()(const HelperEvent::Clicked& event) const {
        return fits(event.bundle) && fits(event.title) && std::isfinite(event.x) && std::isfinite(event.y);
    }
    bool operator()(const HelperEvent::DraggedOff& event) const { return fits(event.bundle) && fits(event.title); }
};

} // namespace

bool HelperEvent::passesMessageChecks() const { return std::visit(Check{}, value); }

} // namespace trelis
