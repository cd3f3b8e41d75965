#pragma once

// The simulated desktop's user-notification centre: it shows nothing; it keeps the delivered
// notifications, answers the authorisation question as a test sets it up, can refuse requests,
// and lets a test click a banner or one of its actions. Installed while it lives. Main thread.

#include "platform/UserNotificationCenter.h"
#include "sim/SimInstallation.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis {

class SimUserNotificationCenter final : public UserNotificationCenter {
public:
    SimUserNotificationCenter() = default;

    NotificationAuthorization authorizationStatus() const override { return authorization; }
    bool requestAuthorization() override;
    void setCategories(std::vector<NotificationCategory> categories) override;
    const std::vector<NotificationCategory>& categories() const override { return registered; }
    std::expected<void, std::string> add(const NotificationRequest& request) override;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;
    const std::vector<NotificationRequest>& deliveredNotifications() const override { return delivered; }

    void setAuthorizationStatus(NotificationAuthorization status) { authorization = status; }
    // What the user answers when asked.
    void setAuthorizationAnswer(bool grant) { grantWhenAsked = grant; }
    int authorizationRequests() const { return requests; }
    // Makes every `add` fail with `description` (none: succeed again).
    void failAdds(std::optional<std::string> description) { addFailure = std::move(description); }
    // The user clicks the delivered notification `identifier` (or one of its actions). False when
    // no such notification is delivered or there is no delegate.
    bool click(const std::string& identifier, const std::string& actionIdentifier = defaultAction);

private:
    NotificationAuthorization authorization = NotificationAuthorization::notDetermined;
    bool grantWhenAsked = true;
    int requests = 0;
    std::optional<std::string> addFailure;
    std::vector<NotificationCategory> registered;
    std::vector<NotificationRequest> delivered;
    SimInstallation<UserNotificationCenter> installation{this};  // last: uninstalls first
};

} // namespace trelis
