#pragma once

// User notifications: banners the program posts (an update is available, a timer is done), with
// categories of action buttons, and the user's clicks on them. The centre is the one the program's
// entry installed (SystemService.h); without one, the program is never authorised and nothing is
// delivered. Main thread.

#include <expected>
#include <functional>
#include <map>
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

    // The installed centre, or one that never authorises and delivers nothing.
    static UserNotificationCenter& current();

    virtual ~UserNotificationCenter() = default;

    // Non-owning; the delegate clears itself before it goes away.
    void setDelegate(UserNotificationDelegate* delegate) { currentDelegate = delegate; }
    UserNotificationDelegate* delegate() const { return currentDelegate; }

    virtual NotificationAuthorization authorizationStatus() const = 0;
    // Asks the user once (alerts only); the answer becomes the status. False when not granted.
    virtual bool requestAuthorization() = 0;
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
    virtual const std::vector<NotificationCategory>& categories() const = 0;

    // Delivers the notification (replacing one with the same identifier), or says why not.
    virtual std::expected<void, std::string> add(const NotificationRequest& request) = 0;
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
    virtual const std::vector<NotificationRequest>& deliveredNotifications() const = 0;

private:
    UserNotificationDelegate* currentDelegate = nullptr;
};

} // namespace trelis
