#include "platform/view/ViewTasks.h"

#include "platform/RunLoop.h"

#include <functional>
#include <set>
#include <utility>

namespace trelis {

namespace {
bool hasTask(const PlacedView& view) {
    if (std::holds_alternative<ViewNode::LifetimeTask>(view.source.content().node)) return true;
    for (const auto& child : view.children)
        if (hasTask(child)) return true;
    return false;
}
} // namespace

void ViewTasks::update(const PlacedView& tree) {
    if (tasks.empty() && !hasTask(tree)) return;  // nothing runs and nothing starts
    std::set<std::string> present;
    std::map<std::string, int> depths;
    const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
        const std::string key = view.identity + "|" + std::to_string(depths[view.identity]++);
        if (const auto* task = std::get_if<ViewNode::LifetimeTask>(&view.source.content().node); task && task->body) {
            present.insert(key);
            auto found = tasks.find(key);
            if (found == tasks.end() || found->second.key != task->key) {
                // Assigning the handle cancels the task it held.
                tasks[key] = Running{task->key, spawn(RunLoop::main(), task->body)};
            }
        }
        for (const auto& child : view.children) walk(child);
    };
    walk(tree);
    std::erase_if(tasks, [&](const auto& entry) { return !present.contains(entry.first); });
}

} // namespace trelis
