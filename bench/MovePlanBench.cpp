// The move planner on bars of 20, 60 and 200 items in random orders, against a drawing that wants
// every section in another random order. Counters: drags planned per bar, the fewest possible
// (items outside a longest increasing run of the bar against the wanted order), and the fewest
// when the divider itself may not be dragged, which is the planner's real constraint.
// Budget: CPU time of one plan under 1 ms at 200 items; it is made before every run of drags. Both
// planners grow as n log n: 1,000 items also plan in under 1 ms.

#include "core/model/MovePlan.h"
#include "core/model/Roster.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using namespace trelis;

struct Scenario {
    std::vector<ItemID> bar;
    OrderEdits edits;
    std::map<ItemID, Section> assignments;
    std::vector<ItemID> wanted;
};

const ItemID divider{"status:app.vesk9.Trelis::Trelis.StatusItem"};

Scenario makeScenario(std::size_t count, std::mt19937& random) {
    Scenario scenario;
    scenario.bar.push_back(divider);
    for (std::size_t index = 1; index < count; ++index) {
        const ItemID item = ItemID::status("com.example.app" + std::to_string(index), "Item");
        scenario.bar.push_back(item);
        if (const auto pick = random() % 3; pick > 0) {
            scenario.assignments[item.rosterKey()] = pick == 1 ? Section::hidden : Section::alwaysHidden;
        }
    }
    std::shuffle(scenario.bar.begin(), scenario.bar.end(), random);
    for (const auto& item : scenario.bar) {
        if (!(item == divider)) {
            scenario.edits.order[Roster::section(item, scenario.assignments)].push_back(item);
        }
    }
    for (auto& [section, list] : scenario.edits.order) {
        std::shuffle(list.begin(), list.end(), random);
    }
    for (const Section section : {Section::alwaysHidden, Section::hidden}) {
        const auto& list = scenario.edits.order[section];
        scenario.wanted.insert(scenario.wanted.end(), list.begin(), list.end());
    }
    scenario.wanted.push_back(divider);
    const auto& visible = scenario.edits.order[Section::visible];
    scenario.wanted.insert(scenario.wanted.end(), visible.begin(), visible.end());
    return scenario;
}

std::vector<std::size_t> keysOf(const Scenario& scenario) {
    std::vector<std::size_t> keys;
    for (const auto& item : scenario.bar) {
        keys.push_back(static_cast<std::size_t>(
            std::find(scenario.wanted.begin(), scenario.wanted.end(), item) - scenario.wanted.begin()));
    }
    return keys;
}

std::size_t longestIncreasing(const std::vector<std::size_t>& keys) {
    std::vector<std::size_t> tails;
    for (const auto key : keys) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), key);
        if (at == tails.end()) {
            tails.push_back(key);
        } else {
            *at = key;
        }
    }
    return tails.size();
}

std::size_t longestIncreasingThrough(const std::vector<std::size_t>& keys, std::size_t through) {
    std::vector<std::size_t> before;
    std::vector<std::size_t> after;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (index < through && keys[index] < keys[through]) {
            before.push_back(keys[index]);
        } else if (index > through && keys[index] > keys[through]) {
            after.push_back(keys[index]);
        }
    }
    return longestIncreasing(before) + 1 + longestIncreasing(after);
}

void BM_WantedOrder(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(20261214);
    std::vector<Scenario> scenarios;
    for (int index = 0; index < 32; ++index) {
        scenarios.push_back(makeScenario(count, random));
    }

    double drags = 0;
    double fewest = 0;
    double fewestKeepingDivider = 0;
    for (const auto& scenario : scenarios) {
        const auto plan = MovePlan::wantedOrder(scenario.bar, scenario.edits, scenario.assignments, divider, {}, {});
        const auto keys = keysOf(scenario);
        const auto dividerAt =
            static_cast<std::size_t>(std::find(scenario.bar.begin(), scenario.bar.end(), divider) - scenario.bar.begin());
        drags += static_cast<double>(plan.moves.size());
        fewest += static_cast<double>(count - longestIncreasing(keys));
        fewestKeepingDivider += static_cast<double>(count - longestIncreasingThrough(keys, dividerAt));
    }

    std::size_t next = 0;
    for (auto _ : state) {
        const auto& scenario = scenarios[next];
        next = (next + 1) % scenarios.size();
        auto plan = MovePlan::wantedOrder(scenario.bar, scenario.edits, scenario.assignments, divider, {}, {});
        benchmark::DoNotOptimize(plan);
    }
    const auto plans = static_cast<double>(scenarios.size());
    state.counters["drags"] = drags / plans;
    state.counters["fewest"] = fewest / plans;
    state.counters["fewestKeepingDivider"] = fewestKeepingDivider / plans;
}

BENCHMARK(BM_WantedOrder)->Arg(20)->Arg(60)->Arg(200)->Arg(50)->Arg(150)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The repair planner on the same bars: every item on the wrong side of the divider is brought
// back next to an item the drawing puts it beside. Counter: items moved per bar.
void BM_RepairPlan(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(20261215);
    std::vector<Scenario> scenarios;
    for (int index = 0; index < 32; ++index) {
        scenarios.push_back(makeScenario(count, random));
    }
    double moved = 0;
    for (const auto& scenario : scenarios) {
        moved += static_cast<double>(
            MovePlan::plan(scenario.bar, scenario.assignments, divider, {}, {}, scenario.edits).moves.size());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& scenario = scenarios[next];
        next = (next + 1) % scenarios.size();
        auto plan = MovePlan::plan(scenario.bar, scenario.assignments, divider, {}, {}, scenario.edits);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["moved"] = moved / static_cast<double>(scenarios.size());
}

BENCHMARK(BM_RepairPlan)->Arg(50)->Arg(150)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
