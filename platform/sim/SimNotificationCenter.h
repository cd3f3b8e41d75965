#pragma once

// A notification centre of the simulated desktop. `post` delivers on the poster's thread, in the
// order observers were added; an observer removed during delivery is not called afterwards.

#include "platform/NotificationCenter.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace trelis {

class SimNotificationCenter final : public NotificationCenter {
public:
    Token addObserver(const std::string& name, std::function<void()> block) override;
    Token addNotificationObserver(const std::string& name, std::function<void(const Notification&)> block) override;
    void removeObserver(Token token) override;
    void post(const std::string& name);
    // A notification with an object and user information, as an outside sender posts it.
    void post(const Notification& notification) override;
    int observerCount() const;

private:
    struct Entry {
        std::string name;
        std::function<void(const Notification&)> block;
    };
    mutable std::mutex lock;
    std::map<Token, Entry> observers;
    Token nextToken = 1;
};

} // namespace trelis
