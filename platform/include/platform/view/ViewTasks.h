#pragma once

// The tasks a host's views carry (`View::task`): each starts on the main run loop when its view's
// identity appears in the tree and is cancelled when the identity leaves it; a keyed task is
// cancelled and started afresh when its key changes. Dropping the object cancels them all.
// Main thread only.

#include "platform/Task.h"
#include "platform/view/ViewLayout.h"

#include <map>
#include <optional>
#include <string>

namespace trelis {

class ViewTasks {
public:
    void update(const PlacedView& tree);
    std::size_t running() const { return tasks.size(); }

private:
    struct Running {
        std::optional<std::string> key;
        TaskHandle<void> handle;
    };
    std::map<std::string, Running> tasks;  // by identity and depth among the identity's wrappers
};

} // namespace trelis
