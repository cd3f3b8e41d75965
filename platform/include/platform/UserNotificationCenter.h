#pragma once

// User notifications: banners the program posts (an update is available, a timer is done), with
// categories of action buttons, and the user's clicks on them. This stand-in shows nothing: it
// keeps the delivered notifications, answers the authorisation questions as tests set them up,
// can refuse a request, and lets tests click a banner or one of its actions. Main thread.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;  // brings the application to the front
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::map<std::string, std::string> userInfo;
    bool operator==(const NotificationContent&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;  // delivered at once: there is no trigger
    bool operator==(const NotificationRequest&) const = default;
};

struct NotificationResponse {
    NotificationRequest request;
    std::string actionIdentifier;  // `defaultAction` for a click on the banner itself
    bool operator==(const NotificationResponse&) const = default;
};

enum class NotificationAuthorization { notDetermined, denied, authorized, provisional };

enum class NotificationPresentation { none, banner };

class UserNotificationDelegate {
public:
    virtual ~UserNotificationDelegate() = default;
    // A notification is about to show while the application is active.
    virtual NotificationPresentation willPresent(const NotificationRequest& request) = 0;
    // The user clicked a banner or one of its actions; `completion` must be called once.
    virtual void didReceive(const NotificationResponse& response, std::function<void()> completion) = 0;
};

class UserNotificationCenter {
public:
    static inline const std::string defaultAction = "com.apple.UNNotificationDefaultActionIdentifier";

    static UserNotificationCenter& current();

    // Non-owning; the delegate clears itself before it goes away.
    void setDelegate(UserNotificationDelegate* delegate);
    UserNotificationDelegate* delegate() const { return currentDelegate; }

    NotificationAuthorization authorizationStatus() const { return authorization; }
    // Asks the user once (alerts only); the answer becomes the status. False when not granted.
    bool requestAuthorization();
    void setCategories(std::vector<NotificationCategory> categories);
    const std::vector<NotificationCategory>& categories() const { return registered; }

    // Delivers the notification (replacing one with the same identifier), or says why not.
    std::expected<void, std::string> add(const NotificationRequest& request);
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
    const std::vector<NotificationRequest>& deliveredNotifications() const { return delivered; }

    // For tests and the demo.
    void setAuthorizationStatus(NotificationAuthorization status) { authorization = status; }
    // What the user answers when asked.
    void setAuthorizationAnswer(bool grant) { grantWhenAsked = grant; }
    int authorizationRequests() const { return requests; }
    // Makes every `add` fail with `description` (none: succeed again).
    void failAdds(std::optional<std::string> description) { addFailure = std::move(description); }
    // The user clicks the delivered notification `identifier` (or one of its actions). False when
    // no such notification is delivered or there is no delegate.
    bool click(const std::string& identifier, const std::string& actionIdentifier = defaultAction);
    void reset();

private:
    UserNotificationDelegate* currentDelegate = nullptr;
    NotificationAuthorization authorization = NotificationAuthorization::notDetermined;
    bool grantWhenAsked = true;
    int requests = 0;
    std::optional<std::string> addFailure;
    std::vector<NotificationCategory> registered;
    std::vector<NotificationRequest> delivered;
};

} // namespace trelis
