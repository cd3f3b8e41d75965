/*
 * Filters the given pills down to those still due to be switched off, keeping no record between
 * calls: the caller passes in the keys already handled.
 */
#include "core/logs/LiveActivityDefaults.h"

namespace trelis::LiveActivityDefaults {

const std::set<std::string>& offByDefault() {
    static const std::set<std::string> keys{"live-activity-pill-com.apple.accessibility.AXVisualSupportAgent"};
    return keys;
}

std::vector<std::pair<std::string, std::string>>
turnOffOnce(const std::vector<std::pair<std::string, std::string>>& pills, const std::set<std::string>& alreadyOff) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> taken;
    for (const auto& pill : pills) {
        if (!offByDefault().contains(pill.first) || alreadyOff.contains(pill.first)) continue;
        // The first pair with a key wins; a later one is dropped even if its second string
        // differs.
        if (taken.insert(pill.first).second) out.push_back(pill);
    }
    return out;
}

} // namespace trelis::LiveActivityDefaults
