#pragma once

// An observed property of the hub: views and other owners subscribe to its changes. A whole-value
// write announces only when the new value differs (values without an equality always announce);
// an in-place edit through `modify` always announces. `afterStore` runs after every store,
// announced or not (the hooks some hub properties carry). Main thread only.
//
//   Observed<bool> engineCanHide{true};
//   auto token = engineCanHide.observe([] { redraw(); });
//   engineCanHide.set(false);                          // announced
//   engineCanHide.set(false);                          // stored, not announced

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace trelis {

template <typename T> class Observed {
public:
    Observed() = default;
    explicit Observed(T initial) : value(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value; }
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }

    // Returns whether the write was announced.
    bool set(T newValue) {
        bool differs = true;
        if constexpr (std::equality_comparable<T>) differs = !(value == newValue);
        value = std::move(newValue);
        ++stored;
        if (differs) announce();
        if (afterStore) afterStore();
        return differs;
    }

    template <typename F> void modify(F&& edit) {
        std::forward<F>(edit)(value);
        ++stored;
        announce();
        if (afterStore) afterStore();
    }

    std::uint64_t observe(std::function<void()> changed) {
        observers.emplace(++lastToken, std::make_shared<std::function<void()>>(std::move(changed)));
        return lastToken;
    }
    void removeObserver(std::uint64_t token) { observers.erase(token); }

    // How many changes were announced so far (what tests and change-driven redraws count).
    std::uint64_t announcements() const { return announced; }
    // How many values were stored so far, announced or not: a value equal to the one before may
    // still differ in bytes (texts equal as Unicode), so what is kept of the value counts these.
    std::uint64_t stores() const { return stored; }

    std::function<void()> afterStore;

private:
    void announce() {
        ++announced;
        // Observers may add or remove observers while being told, so the list is copied; each
        // observer is shared, not copied, so what it remembers between changes stays with it.
        auto current = observers;
        for (auto& [token, changed] : current)
            if (*changed) (*changed)();
    }

    T value{};
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers;
    std::uint64_t lastToken = 0;
    std::uint64_t announced = 0;
    std::uint64_t stored = 0;
};

} // namespace trelis
