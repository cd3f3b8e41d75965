#pragma once

// An observer registration that knows when it has lapsed. The observer's block holds a token, so
// once the centre that keeps the block is gone, `lapsed()` turns true. The process-wide caches of
// this folder live for one desktop's run: they start afresh when their registration has lapsed,
// as when a test makes a new simulated desktop.

#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>
#include <string>

namespace trelis {

class CenterRegistration {
public:
    bool lapsed() const { return alive.expired(); }
    void add(NotificationCenter& center, const std::string& name, std::function<void()> block) {
        auto token = std::make_shared<int>(0);
        alive = token;
        center.addObserver(name, [token, block = std::move(block)] { block(); });
    }

private:
    std::weak_ptr<int> alive;
};

} // namespace trelis
