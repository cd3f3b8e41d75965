#pragma once

// The engine: the actor that alone changes what the system menu bar shows. It reads the bar
// through the item enumerator, plans what the concealing assertion must hide from the wanted
// section model, takes, swaps and drops the assertion, verifies the result in the background,
// retries an unreadable bar with a back-off, and reports snapshots and events.
//
// Every member runs on the engine's serial executor ("trelis.engine"); callers await them. A
// request that changes the wanted state returns when the converge pass it started has ended,
// finished or superseded. Once `stop` has returned the engine stays stopped: nothing still under
// way takes an assertion again or yields events.
//
// Create it with `std::make_shared` (background walks hold it weakly).

#include "TrelisEngine/AssessmentMode.h"
#include "TrelisEngine/ConvergePlan.h"
#include "TrelisEngine/ConvergeTiming.h"
#include "TrelisEngine/EngineLog.h"
#include "TrelisEngine/ItemEnumerator.h"
#include "TrelisEngine/MenuBarEngine.h"
#include "platform/DesktopServices.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialExecutor.h"
#include "platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AgentBarEngine final : public MenuBarEngine, public std::enable_shared_from_this<AgentBarEngine> {
public:
    using ReflowCompanion = std::function<void(std::set<Section>)>;

    // The services outlive the engine. Asks the concealing interface once for `capabilities`.
    explicit AgentBarEngine(DesktopServices services, LogSink log = programLog());
    ~AgentBarEngine() override;
    AgentBarEngine(const AgentBarEngine&) = delete;
    AgentBarEngine& operator=(const AgentBarEngine&) = delete;

    // MenuBarEngine.
    EngineCapabilities capabilities() const override { return caps; }
    AsyncStream<EngineEvent> events() const override { return eventStream; }
    Task<void> start() override;
    Task<void> stop() override;
    Task<EngineSnapshot> snapshot() override;
    Task<void> setModel(SectionModel model) override;
    Task<void> reveal(std::set<Section> sections) override;
    Task<void> conceal() override;
    Task<bool> quiesced(double seconds) override;

    // Reads.
    Task<EngineSnapshot> freshSnapshot();
    Task<ItemEnumerator::Copies> barCopies();
    Task<std::optional<EngineSnapshot>> restSnapshot();
    Task<bool> holdsAssertion();
    Task<MonotonicInstant> lastSwap();
    Task<bool> convergeDeferred();
    Task<std::optional<ConvergeTiming>> lastConvergeTiming();
    // Whether a fresh read still lists an item the assertion conceals (false when it conceals
    // nothing, and for a read that lists nothing).
    Task<bool> concealedStillListed();
    // Whether a fresh read lists items and none of them is one the assertion conceals.
    Task<bool> concealablesGone();

    // Requests.
    Task<void> setSteadyExtras(bool steady);
    Task<void> reveal(std::set<Section> sections, bool liftingAssertion);
    Task<void> holdLift(bool hold);
    Task<void> releaseLiftHold();
    Task<void> narrowReveal(std::set<Section> to);
    Task<void> revealItems(std::set<ItemID> items);
    Task<void> concealItems(std::set<ItemID> items);
    Task<void> setRuleShown(std::set<ItemID> items);
    Task<void> conceal(std::set<ItemID> releasing);
    Task<std::set<ItemID>> itemsRevealedOnTheirOwn();
    Task<std::set<ItemID>> itemsShownAlone();
    Task<void> setRunningBundles(std::set<std::string> bundles);
    Task<void> setReflowCompanion(ReflowCompanion companion);
    Task<void> ownItemShown();
    Task<bool> openAdoptionWindow(std::string bundleID, std::optional<ItemID> expecting);
    Task<bool> adoptionLettingOut();
    Task<bool> beginClockBlink(std::string label);
    Task<void> endClockBlink();
    Task<void> forget(ItemID id);
    Task<void> writeOrderHint();

    // One converge pass (requests and retries end here).
    Task<void> converge();

    // The bundles whose items the assertion always lets through.
    static const std::set<std::string>& identityExemptBundles();
    // The wanted left-to-right order of a snapshot's items, for the agent's positions.
    static std::vector<ItemID> barOrder(const EngineSnapshot& snapshot, const SectionModel& model);

    Executor& executor() { return *queue; }

private:
    class ActivationBox;
    struct Stamped {
        EngineSnapshot snapshot;
        MonotonicInstant at;  // when `takenAt` was stamped, on the monotonic clock
    };

    Task<Stamped> walk();
    void storeSnapshot(Stamped stamped);
    std::optional<Stamped> restSnapshotNow() const;
    void dropAssertionNow();
    std::set<ItemID> shownAloneNow() const;
    void yield(EngineEvent event);
    Task<void> applyDrop(ConvergePlan plan, Stamped snapshot, std::uint64_t epoch);
    Task<void> applySwap(ConvergePlan plan, Stamped snapshot, std::uint64_t epoch);
    Task<void> postWalk(std::set<std::string> concealable, std::uint64_t epoch, std::string reason);
    Task<void> verifyConcealed(std::set<std::string> concealable);
    Task<void> restWalk();
    void reflowCompanionIfNeeded();
    void handleEmptyWalk();
    void observeSession();
    Task<void> resumeAfterSession(std::string reason);
    bool screenLocked() const;
    std::set<std::string> runningBundleIDs() const;
    template <typename F> void background(F body);

    DesktopServices services;
    LogSink log;
    std::shared_ptr<SerialExecutor> queue;
    MBAssessmentShim shim;

    // Actor state (Part order), touched only on `queue`.
    EngineCapabilities caps;
    AsyncStream<EngineEvent> eventStream;
    std::unique_ptr<ItemEnumerator> enumerator;
    ReflowCompanion reflowCompanion;
    bool companionMuted = false;
    std::optional<std::set<Section>> companionSections;
    SectionModel model;
    std::set<Section> revealedSections;
    std::set<ItemID> revealedItems;
    std::set<ItemID> ruleShownItems;
    bool steadyExtras = true;
    bool lifted = false;
    std::shared_ptr<AssessmentAssertion> assertion;
    std::optional<std::set<std::string>> activeAllowlist;
    std::optional<std::set<std::string>> activeConcealable;
    std::optional<std::set<int>> activeSystemAllow;
    std::optional<Stamped> lastSnapshot;
    bool restWalkScheduled = false;
    std::set<ItemID> setAsideConcealed;
    bool started = false;
    bool stopped = false;
    std::uint64_t convergeEpoch = 0;
    MonotonicInstant lastSwapAt;
    MonotonicInstant ownShowAt;
    bool ownShowOwed = false;
    int emptyAXRetriesRemaining = 6;
    std::optional<Duration> emptyAXSlowDelay;
    TaskHandle<void> emptyAXRetry;
    std::optional<MonotonicInstant> emptyAXSince;
    bool emptyAXPaused = false;
    bool sessionAway = false;
    std::vector<std::pair<NotificationCenter*, NotificationCenter::Token>> sessionObservers;
    std::optional<ConvergeTiming> lastTiming;
    ConvergeTiming timing;
    bool keepsLift = false;
    std::optional<std::set<std::string>> runningBundles;
    int openAdoptionWindows = 0;
    MonotonicInstant lastAdoptionEnd;
};

} // namespace trelis
