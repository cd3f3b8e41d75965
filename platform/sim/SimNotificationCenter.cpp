#include "sim/SimNotificationCenter.h"

#include <vector>

namespace trelis {

NotificationCenter::Token SimNotificationCenter::addObserver(const std::string& name, std::function<void()> block) {
    std::lock_guard guard(lock);
    Token token = nextToken++;
    observers.emplace(token, Entry{name, std::move(block)});
    return token;
}

void SimNotificationCenter::removeObserver(Token token) {
    std::lock_guard guard(lock);
    observers.erase(token);
}

void SimNotificationCenter::post(const std::string& name) {
    std::vector<Token> due;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, entry] : observers)
            if (entry.name == name) due.push_back(token);
    }
    for (Token token : due) {
        std::function<void()> block;
        {
            std::lock_guard guard(lock);
            auto found = observers.find(token);
            if (found == observers.end()) continue;
            block = found->second.block;
        }
        block();
    }
}

int SimNotificationCenter::observerCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(observers.size());
}

} // namespace trelis
