/*
 * Keeps the authorisation, the categories and the delivered requests in memory. A request that
 * passes the checks in `add` joins the list and is announced to the delegate; `click` takes it off
 * again and sends the delegate the response. There is no lock, so calls must stay on one thread.
 */
#include "sim/SimUserNotificationCenter.h"

#include <algorithm>

namespace trelis {

bool SimUserNotificationCenter::requestAuthorization() {
    ++requests;
    // The prepared answer counts only while the status is undecided; later requests are counted
    // but change nothing.
    if (authorization == NotificationAuthorization::notDetermined) {
        authorization = grantWhenAsked ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    }
    return authorization == NotificationAuthorization::authorized ||
           authorization == NotificationAuthorization::provisional;
}

void SimUserNotificationCenter::setCategories(std::vector<NotificationCategory> categories) {
    registered = std::move(categories);
}

std::expected<void, std::string> SimUserNotificationCenter::add(const NotificationRequest& request) {
    if (addFailure) return std::unexpected(*addFailure);
    if (authorization != NotificationAuthorization::authorized &&
        authorization != NotificationAuthorization::provisional) {
        return std::unexpected(std::string("Notifications are not allowed for this application"));
    }
    // A request with an identifier already delivered replaces the old one and moves to the end.
    removeDeliveredNotifications({request.identifier});
    delivered.push_back(request);
    if (delegate()) delegate()->willPresent(request);
    return {};
}

void SimUserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    std::erase_if(delivered, [&](const NotificationRequest& request) {
        return std::find(identifiers.begin(), identifiers.end(), request.identifier) != identifiers.end();
    });
}

bool SimUserNotificationCenter::click(const std::string& identifier, const std::string& actionIdentifier) {
    auto found = std::find_if(delivered.begin(), delivered.end(),
                              [&](const NotificationRequest& request) { return request.identifier == identifier; });
    // Without a delegate the notification stays in the list.
    if (found == delivered.end() || !delegate()) return false;
    // Built before the erase, which invalidates `found`.
    NotificationResponse response{*found, actionIdentifier};
    // A clicked banner leaves the notification list, as on the real system.
    delivered.erase(found);
    delegate()->didReceive(response, [] {});
    return true;
}

} // namespace trelis
