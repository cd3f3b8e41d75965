#include "platform/view/ViewTasks.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

namespace {

// A subtree whose views hold no task is passed over: a keystroke's tree is mostly tiles.
void collectTasks(const PlacedView& view, std::vector<const PlacedView*>& carriers) {
    const ViewContent& content = view.source.content();
    if (!content.holdsTask) return;
    if (std::holds_alternative<ViewNode::LifetimeTask>(content.node)) carriers.push_back(&view);
    for (const auto& child : view.children) collectTasks(child, carriers);
}

// Every identity inside a placed view begins with the view's own up to its last part (an id
// replaces a last part; every other child adds parts), so a subtree can hold a view of `identity`
// only where this prefix begins it.
bool mayHold(const PlacedView& view, std::string_view identity) {
    const auto slash = view.identity.rfind('/');
    const std::string_view prefix = std::string_view(view.identity).substr(0, slash == std::string::npos ? 0 : slash + 1);
    return identity.starts_with(prefix);
}

// How many views of each identity that carries a task a walk has met. Only those identities are
// counted: a key is made for a view with a task alone, so a keystroke's update of a large tree
// makes no string for each of its views.
struct Counted {
    std::string_view identity;
    int met = 0;
};

} // namespace

void ViewTasks::update(const PlacedView& tree) {
    std::vector<const PlacedView*> carriers;
    collectTasks(tree, carriers);
    if (carriers.empty()) {
        tasks.clear();  // cancels what ran
        return;
    }
    std::vector<Counted> counted;
    for (const auto* carrier : carriers)
        if (std::ranges::none_of(counted, [&](const Counted& each) { return each.identity == carrier->identity; }))
            counted.push_back({carrier->identity});
    std::vector<std::string> present;
    const auto walk = [&](const auto& self, const PlacedView& view) -> void {
        if (std::ranges::none_of(counted, [&](const Counted& each) { return mayHold(view, each.identity); })) return;
        const auto found =
            std::ranges::find_if(counted, [&](const Counted& each) { return each.identity == view.identity; });
        if (found != counted.end()) {
            const int depth = found->met++;
            if (const auto* task = std::get_if<ViewNode::LifetimeTask>(&view.source.content().node); task && task->body) {
                std::string key = view.identity + "|" + std::to_string(depth);
                auto running = tasks.find(key);
                if (running == tasks.end() || running->second.key != task->key) {
                    // Assigning the handle cancels the task it held.
                    tasks[key] = Running{task->key, spawn(RunLoop::main(), task->body)};
                }
                present.push_back(std::move(key));
            }
        }
        for (const auto& child : view.children) self(self, child);
    };
    walk(walk, tree);
    std::erase_if(tasks, [&](const auto& entry) { return std::ranges::find(present, entry.first) == present.end(); });
}

} // namespace trelis
