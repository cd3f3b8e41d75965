/*
 * Answers the host code's launch and send calls inside the test process instead of through real
 * helper programs. Both closures share one `Helpers` object, which lives as long as either of
 * them. A launch creates the bundle's record and a timed Ready event; a sent command is decoded,
 * optionally delayed, and applied as a difference against the items already shown. Events go back
 * through the wire encoding. A bundle must be launched before its first sync, because a sync for
 * an unknown bundle is dropped.
 */
#include "app/support/StandInHelpers.h"

#include "Trelis/bookkeeping/HelperHosts.h"
#include "core/model/TrelisBundle.h"
#include "core/wire/HelperWire.h"
#include "platform/RunLoop.h"
#include "sim/SimStatusBar.h"
#include "support/TestBundle.h"

#include <map>
#include <string>
#include <unistd.h>

namespace trelis::test {

namespace {

// One running stand-in per helper bundle, with the items it hosts.
struct Helpers {
    SimDesktop& desktop;
    // Asked again for each event rather than stored as a pointer, so an event from a late timer is
    // dropped once the program is gone.
    std::function<HelperHosts*()> hosts;
    Duration startUp;
    Duration syncLag;
    struct Running {
        std::unique_ptr<SimStatusBar> bar;
        std::map<std::string, std::shared_ptr<StatusItem>> items;
    };
    std::map<std::string, Running> running;
    std::vector<RunLoop::Timer> announcements;
    std::vector<RunLoop::Timer> lateSyncs;

    void tell(const HelperEvent& event) {
        HelperHosts* to = hosts();
        auto bytes = HelperWire::encode(event);
        if (to && bytes) to->receive({*bytes, static_cast<std::int32_t>(::getpid())});
    }

    void start(const std::string& bundle, const std::string& name) {
        const std::int32_t pid = desktop.launch({0, bundle, name, "/Applications/Ambrel.app/Contents/Helpers/" + name + ".app",
                                                 std::nullopt});
        // The record exists from the launch on, not from the announcement, so a sync that arrives
        // before `startUp` has passed is still applied.
        running[bundle].bar = std::make_unique<SimStatusBar>(desktop, pid);
        announcements.push_back(RunLoop::main().addTimer(startUp, [this, bundle] { tell({HelperEvent::Ready{bundle}}); }));
    }

    // With no lag the sync runs inside the sender's own call, so its Hosted events arrive before
    // `send` returns. With a lag the timer keeps its own copy of the command.
    void receive(const std::string& bundle, const HelperCommand& command) {
        if (syncLag <= Duration::zero()) {
            sync(bundle, command);
            return;
        }
        lateSyncs.push_back(RunLoop::main().addTimer(syncLag, [this, bundle, command] { sync(bundle, command); }));
    }

    // As the helper program applies a sync: the items it no longer wants leave, new ones come.
    void sync(const std::string& bundle, const HelperCommand& command) {
        auto found = running.find(bundle);
        const auto* list = std::get_if<HelperCommand::Sync>(&command.value);
        if (found == running.end() || !list) return;
        auto& [bar, items] = found->second;
        // The title is an item's identity. With A and B shown and a sync listing B and C, A
        // leaves, B is left as it is and C is made; only C is reported. The bar gives an item up
        // before its map entry goes.
        std::erase_if(items, [&](auto& entry) {
            const bool wanted = std::ranges::any_of(list->items, [&](const HostedItem& item) { return item.title == entry.first; });
            if (!wanted) bar->removeStatusItem(*entry.second);
            return !wanted;
        });
        for (const auto& spec : list->items) {
            // This also makes the second of two equal titles in one list a no-op.
            if (items.contains(spec.title)) continue;
            auto item = bar->statusItem(spec.length.value_or(StatusItem::variableLength));
            item->setAutosaveName(spec.title);
            if (auto* button = item->button()) {
                button->setAccessibilityTitle(spec.title);
                button->setTitle(spec.text);
                button->setAlpha(spec.alpha);
            }
            item->setVisible(true);
            items[spec.title] = std::move(item);
            tell({HelperEvent::Hosted{bundle, spec.title}});
        }
    }
};

} // namespace

std::shared_ptr<const HelperHostsSystem> standInHelpers(SimDesktop& desktop, std::function<HelperHosts*()> hosts,
                                                        Duration startUp, std::function<void(const std::string&)> log,
                                                        Duration syncLag) {
    auto helpers = std::make_shared<Helpers>(Helpers{desktop, std::move(hosts), startUp, syncLag, {}, {}, {}});
    auto system = std::make_shared<HelperHostsSystem>();
    system->bundlePath = builtBundle();
    system->ownPID = static_cast<std::int32_t>(::getpid());
    system->linkPort = "app.vesk9.Trelis.link.test";
    system->launch = [helpers](const std::filesystem::path& app, const std::map<std::string, std::string>&)
        -> std::expected<std::int32_t, std::string> {
        // The stem drops the extension, so "AmbrelItems-Hidden.app" gives the hidden helper; any
        // other name is taken for the always-hidden one.
        const std::string name = app.stem().string();
        helpers->start(name == "AmbrelItems-Hidden" ? std::string(TrelisBundle::hiddenHelperID)
                                                    : std::string(TrelisBundle::alwaysHiddenHelperID),
                       name);
        return static_cast<std::int32_t>(::getpid());
    };
    // The port name serves as the bundle key, so it has to equal the ID that `start` filed the
    // record under.
    system->send = [helpers](std::span<const std::uint8_t> bytes, std::string_view port) {
        if (auto command = HelperWire::receive<HelperCommand>(bytes)) helpers->receive(std::string(port), *command);
        return true;
    };
    system->log = std::move(log);
    return system;
}

} // namespace trelis::test
