/*
 * Holds a simulated machine's power and network state behind one lock and tells listeners when it
 * changes. A setter changes the state under the lock, releases it, then posts callbacks to the
 * main run loop, so a callback runs with the lock free and can read the conditions again. Store
 * handles and path monitors share a small state object with the conditions, which keep only weak
 * pointers to it, so dropping the handle ends its deliveries. The handles also refer directly to
 * the conditions' lock and values, so the conditions must outlive them.
 */
#include "sim/SimSystemConditions.h"

#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis {

// Owned by the handle; the conditions and the posted deliveries hold it weakly, so a delivery
// still queued when the handle goes does nothing.
struct SimSystemConditions::StoreState {
    std::function<void(const std::vector<std::string>&)> changed;
    std::set<std::string> keys;  // under the conditions' lock
};

struct SimSystemConditions::MonitorState {
    std::function<void(const NetworkPath&)> update;  // set once by start, on main
    bool started = false;                            // under the conditions' lock
};

namespace {

// The handle the program holds: it reads the conditions' store and, while it lives, hears of changes.
class SimDynamicStore final : public DynamicStore {
public:
    // Keeps references to the lock and the value map rather than copies, so each read sees the
    // current values.
    SimDynamicStore(std::shared_ptr<SimSystemConditions::StoreState> state, std::mutex& lock,
                    const std::map<std::string, DefaultsValue>& values)
        : state(std::move(state)), lock(lock), values(values) {}

    bool setNotificationKeys(std::vector<std::string> keys) override {
        std::lock_guard guard(lock);
        // Replaces the earlier set instead of adding to it. Until the first call the set is empty
        // and no change is delivered.
        state->keys = {keys.begin(), keys.end()};
        return true;
    }
    std::optional<DefaultsValue> value(const std::string& key) const override {
        std::lock_guard guard(lock);
        auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }

private:
    std::shared_ptr<SimSystemConditions::StoreState> state;
    std::mutex& lock;
    const std::map<std::string, DefaultsValue>& values;
};

class SimPathMonitor final : public NetworkPathMonitor {
public:
    SimPathMonitor(std::shared_ptr<SimSystemConditions::MonitorState> state, std::mutex& lock, const NetworkPath& path)
        : state(std::move(state)), lock(lock), path(path) {}
    // Cancelling here clears the callback even if a delivery holds the state at that moment.
    ~SimPathMonitor() override { cancel(); }

    void start(std::function<void(const NetworkPath&)> update) override {
        NetworkPath now;
        {
            std::lock_guard guard(lock);
            state->update = std::move(update);
            state->started = true;
            // Copied under the same lock that marks the monitor started, so a later path change
            // finds it started and posts its own update.
            now = path;
        }
        // The first update is posted, not made from within start. It does nothing if the monitor
        // has been destroyed or cancelled by then, which is why both the pointer and the callback
        // are tested.
        RunLoop::main().post([weak = std::weak_ptr(state), now] {
            if (auto held = weak.lock(); held && held->update) held->update(now);
        });
    }
    void cancel() override {
        std::lock_guard guard(lock);
        state->started = false;
        state->update = nullptr;
    }

private:
    std::shared_ptr<SimSystemConditions::MonitorState> state;
    std::mutex& lock;
    const NetworkPath& path;
};

// For "en0" and "Link" this gives "State:/Network/Interface/en0/Link".
std::string interfaceKey(const std::string& name, const std::string& leaf) {
    return "State:/Network/Interface/" + name + "/" + leaf;
}

} // namespace

SimSystemConditions::SimSystemConditions() {
    power = PowerSourcesInfo{"AC Power",
                             {{{"Type", DefaultsValue(std::string("InternalBattery"))},
                               {"Current Capacity", DefaultsValue(100)},
                               {"Max Capacity", DefaultsValue(100)},
                               {"Is Charging", DefaultsValue(false)}}}};
    // wifiName already holds its default "en0" here, so this fills in that interface's two keys.
    // No handle exists yet, so nobody is notified.
    setWifiKeys(true, true);
}

SimSystemConditions::~SimSystemConditions() = default;

// The percentage is stored as given, against a maximum of 100: setBattery(40, true) describes
// "Battery Power" with 40 of 100, not charging.
void SimSystemConditions::setBattery(int percent, bool onBattery, bool charging) {
    setPowerSourcesInfo(PowerSourcesInfo{onBattery ? "Battery Power" : "AC Power",
                                         {{{"Type", DefaultsValue(std::string("InternalBattery"))},
                                           {"Current Capacity", DefaultsValue(percent)},
                                           {"Max Capacity", DefaultsValue(100)},
                                           {"Is Charging", DefaultsValue(charging)}}}});
}

// An empty list of sources, unlike an empty optional, still counts as information obtained.
void SimSystemConditions::removeBattery() { setPowerSourcesInfo(PowerSourcesInfo{"AC Power", {}}); }

void SimSystemConditions::setPowerSourcesInfo(std::optional<PowerSourcesInfo> info) {
    {
        std::lock_guard guard(lock);
        power = std::move(info);
    }
    // postNamed takes the lock itself, so the block above must have released it. Each change posts
    // all three names, even when the new information equals the old.
    postNamed(PowerSourceNotification::source);
    postNamed(PowerSourceNotification::any);
    postNamed(PowerSourceNotification::timeRemaining);
}

void SimSystemConditions::postNamed(const std::string& name) {
    // Weak pointers let a cancel that comes before delivery still take effect: erasing the
    // registration frees the block, and the queued call finds nothing. During the call `held`
    // keeps the block alive, so it may cancel itself.
    std::vector<std::weak_ptr<std::function<void()>>> blocks;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, entry] : named)
            if (entry.first == name) blocks.push_back(entry.second);
    }
    for (auto& block : blocks)
        RunLoop::main().post([block] {
            if (auto held = block.lock()) (*held)();
        });
}

int SimSystemConditions::namedRegistrationCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(named.size());
}

std::optional<PowerSourcesInfo> SimSystemConditions::powerSourcesInfo() const {
    std::lock_guard guard(lock);
    return power;
}

std::int32_t SimSystemConditions::registerOnMain(const std::string& name, std::function<void()> block) {
    std::lock_guard guard(lock);
    // Tokens count up from 1 and are not reused after a cancel, so an old token cannot remove a
    // newer registration.
    const auto token = nextToken++;
    named[token] = {name, std::make_shared<std::function<void()>>(std::move(block))};
    return token;
}

void SimSystemConditions::cancel(std::int32_t token) {
    std::lock_guard guard(lock);
    named.erase(token);
}

// Changes the name alone: store keys written under the earlier name stay, and no handle is
// notified. Later calls of setWifiKeys use the new name.
void SimSystemConditions::setWifiInterface(std::optional<std::string> bsdName) {
    std::lock_guard guard(lock);
    wifiName = std::move(bsdName);
}

void SimSystemConditions::setDynamicStoreFails(bool fails) {
    std::lock_guard guard(lock);
    storeFails = fails;
}

// Does nothing without a Wi-Fi interface. The name is copied out because setStoreValue locks
// again. The two keys are separate changes, so a handle watching both gets two deliveries.
void SimSystemConditions::setWifiKeys(bool powerOn, bool active) {
    std::string name;
    {
        std::lock_guard guard(lock);
        if (!wifiName) return;
        name = *wifiName;
    }
    setStoreValue(interfaceKey(name, "AirPort"), DefaultsValue(DefaultsValue::Dictionary{{"Power Status", DefaultsValue(powerOn)}}));
    setStoreValue(interfaceKey(name, "Link"), DefaultsValue(DefaultsValue::Dictionary{{"Active", DefaultsValue(active)}}));
}

void SimSystemConditions::joinWifi() { setWifiKeys(true, true); }
void SimSystemConditions::dropWifi() { setWifiKeys(true, false); }
void SimSystemConditions::turnWifiOff() { setWifiKeys(false, false); }

void SimSystemConditions::setStoreValue(const std::string& key, std::optional<DefaultsValue> value) {
    {
        std::lock_guard guard(lock);
        if (value) storeValues[key] = std::move(*value);
        else storeValues.erase(key);
    }
    // Also reached when the value is unchanged or the removed key was absent.
    notifyStores(key);
}

void SimSystemConditions::notifyStores(const std::string& key) {
    std::vector<std::weak_ptr<StoreState>> watching;
    {
        std::lock_guard guard(lock);
        // Handles that have gone are swept out here, so the list does not grow with dead entries.
        std::erase_if(stores, [](const auto& weak) { return weak.expired(); });
        // Interest is judged at the time of the change: altering the keys afterwards does not
        // withdraw a delivery already posted.
        for (const auto& weak : stores)
            if (auto held = weak.lock(); held && held->keys.contains(key)) watching.push_back(weak);
    }
    for (auto& weak : watching)
        RunLoop::main().post([weak, key] {
            if (auto held = weak.lock()) held->changed({key});
        });
}

void SimSystemConditions::setWifiPath(NetworkPath path) {
    std::vector<std::weak_ptr<MonitorState>> started;
    {
        std::lock_guard guard(lock);
        wifiPath = path;
        std::erase_if(monitors, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : monitors)
            if (auto held = weak.lock(); held && held->started) started.push_back(weak);
    }
    // Each delivery carries its own copy of the path, so two quick changes report both paths, not
    // the latest one twice.
    for (auto& weak : started)
        RunLoop::main().post([weak, path] {
            if (auto held = weak.lock(); held && held->update) held->update(path);
        });
}

int SimSystemConditions::liveStoreCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::ranges::count_if(stores, [](const auto& weak) { return !weak.expired(); }));
}

int SimSystemConditions::livePathMonitorCount() const {
    std::lock_guard guard(lock);
    // A monitor counts only between start and cancel, not merely because it exists.
    return static_cast<int>(std::ranges::count_if(monitors, [](const auto& weak) {
        auto held = weak.lock();
        return held && held->started;
    }));
}

std::vector<NetworkInterface> SimSystemConditions::interfaces() const {
    std::lock_guard guard(lock);
    std::vector<NetworkInterface> list{{"Ethernet", "en1"}};
    // Wi-Fi goes in front of Ethernet; without a Wi-Fi name the list is Ethernet alone.
    if (wifiName) list.insert(list.begin(), NetworkInterface{ieee80211InterfaceType, *wifiName});
    return list;
}

std::unique_ptr<DynamicStore> SimSystemConditions::makeDynamicStore(
    const std::string& name, std::function<void(const std::vector<std::string>&)> changed) {
    (void)name;
    std::lock_guard guard(lock);
    // Affects new handles only; those already made go on working.
    if (storeFails) return nullptr;
    auto state = std::make_shared<StoreState>();
    state->changed = std::move(changed);
    // The weak entry must be added before the state is moved into the handle, since the move
    // leaves `state` empty.
    stores.push_back(state);
    return std::make_unique<SimDynamicStore>(std::move(state), lock, storeValues);
}

std::unique_ptr<NetworkPathMonitor> SimSystemConditions::wifiPathMonitor() {
    std::lock_guard guard(lock);
    auto state = std::make_shared<MonitorState>();
    monitors.push_back(state);
    return std::make_unique<SimPathMonitor>(std::move(state), lock, wifiPath);
}

} // namespace trelis
