/*
 * Keeps observers in a map by token and delivers a post in two passes: it gathers the tokens whose
 * name matches, then looks each one up again just before calling it. Blocks run with the lock
 * released, so they can add, remove or post themselves. An observer added during a delivery is not
 * among the gathered tokens and first hears the next post.
 */
#include "sim/SimNotificationCenter.h"

#include <vector>

namespace trelis {

NotificationCenter::Token SimNotificationCenter::addObserver(const std::string& name, std::function<void()> block) {
    return addNotificationObserver(name, [block = std::move(block)](const Notification&) { block(); });
}

NotificationCenter::Token SimNotificationCenter::addNotificationObserver(
    const std::string& name, std::function<void(const Notification&)> block) {
    std::lock_guard guard(lock);
    // Tokens only rise, so the map's order is the order of adding.
    Token token = nextToken++;
    observers.emplace(token, Entry{name, std::move(block)});
    return token;
}

void SimNotificationCenter::removeObserver(Token token) {
    std::lock_guard guard(lock);
    observers.erase(token);
}

void SimNotificationCenter::post(const std::string& name) { post(Notification{name, std::nullopt, {}}); }

void SimNotificationCenter::post(const Notification& notification) {
    const std::string& name = notification.name;
    std::vector<Token> due;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, entry] : observers)
            if (entry.name == name) due.push_back(token);
    }
    for (Token token : due) {
        std::function<void(const Notification&)> block;
        {
            std::lock_guard guard(lock);
            auto found = observers.find(token);
            if (found == observers.end()) continue;
            // A copy, so a block that removes its own observer is not destroyed while it runs.
            block = found->second.block;
        }
        block(notification);
    }
}

int SimNotificationCenter::observerCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(observers.size());
}

} // namespace trelis
