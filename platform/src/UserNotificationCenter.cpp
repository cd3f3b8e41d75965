#include "platform/UserNotificationCenter.h"

#include <algorithm>

namespace trelis {

UserNotificationCenter& UserNotificationCenter::current() {
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::setDelegate(UserNotificationDelegate* delegate) { currentDelegate = delegate; }

bool UserNotificationCenter::requestAuthorization() {
    ++requests;
    if (authorization == NotificationAuthorization::notDetermined) {
        authorization = grantWhenAsked ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    }
    return authorization == NotificationAuthorization::authorized ||
           authorization == NotificationAuthorization::provisional;
}

void UserNotificationCenter::setCategories(std::vector<NotificationCategory> categories) {
    registered = std::move(categories);
}

std::expected<void, std::string> UserNotificationCenter::add(const NotificationRequest& request) {
    if (addFailure) return std::unexpected(*addFailure);
    if (authorization != NotificationAuthorization::authorized &&
        authorization != NotificationAuthorization::provisional) {
        return std::unexpected(std::string("Notifications are not allowed for this application"));
    }
    removeDeliveredNotifications({request.identifier});
    delivered.push_back(request);
    if (currentDelegate) currentDelegate->willPresent(request);
    return {};
}

void UserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    std::erase_if(delivered, [&](const NotificationRequest& request) {
        return std::find(identifiers.begin(), identifiers.end(), request.identifier) != identifiers.end();
    });
}

bool UserNotificationCenter::click(const std::string& identifier, const std::string& actionIdentifier) {
    auto found = std::find_if(delivered.begin(), delivered.end(),
                              [&](const NotificationRequest& request) { return request.identifier == identifier; });
    if (found == delivered.end() || !currentDelegate) return false;
    NotificationResponse response{*found, actionIdentifier};
    // A clicked banner leaves the notification list, as on the real system.
    delivered.erase(found);
    currentDelegate->didReceive(response, [] {});
    return true;
}

void UserNotificationCenter::reset() {
    currentDelegate = nullptr;
    authorization = NotificationAuthorization::notDetermined;
    grantWhenAsked = true;
    requests = 0;
    addFailure.reset();
    registered.clear();
    delivered.clear();
}

} // namespace trelis
