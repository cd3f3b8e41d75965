/*
 * Hands out the installed notification centre, or a built-in fallback when there is none, so
 * callers get a usable reference either way. The fallback denies authorization and answers add
 * with an error text, but remembers the categories it is given.
 */
#include "platform/UserNotificationCenter.h"

#include "platform/SystemService.h"

namespace trelis {

namespace {

// Where no centre is installed: the program is never allowed to notify.
class UnavailableCenter final : public UserNotificationCenter {
public:
    NotificationAuthorization authorizationStatus() const override { return NotificationAuthorization::denied; }
    bool requestAuthorization() override { return false; }
    void setCategories(std::vector<NotificationCategory> categories) override { registered = std::move(categories); }
    const std::vector<NotificationCategory>& categories() const override { return registered; }
    std::expected<void, std::string> add(const NotificationRequest&) override {
        return std::unexpected(std::string("Notifications are not available on this system"));
    }
    void removeDeliveredNotifications(const std::vector<std::string>&) override {}
    const std::vector<NotificationRequest>& deliveredNotifications() const override { return none; }

private:
    std::vector<NotificationCategory> registered;
    const std::vector<NotificationRequest> none;
};

} // namespace

UserNotificationCenter& UserNotificationCenter::current() {
    if (auto* installed = SystemService<UserNotificationCenter>::backend()) return *installed;
    // One instance serves the whole process, so categories set here are still there on the next
    // call. They are not carried over to a centre installed later.
    static UnavailableCenter unavailable;
    return unavailable;
}

} // namespace trelis
