#pragma once

// The one interface through which the hub shows a reveal and takes it away: on the bar itself
// (`BarPresenter`) or in the hidden-icons panel. Both operations return at once; the work runs
// later and reports back through the hub's settle callbacks. The hub tells its presenters apart by
// identity. Main thread only.

#include "Trelis/reveal/PerfTrace.h"
#include "core/model/Section.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace trelis {

class RevealPresenter {
public:
    virtual ~RevealPresenter() = default;
    virtual void present(const std::set<Section>& sections, std::optional<RevealReason> reason,
                         std::shared_ptr<PerfTrace> trace) = 0;
    virtual void dismiss(std::shared_ptr<PerfTrace> trace) = 0;
};

// The bar's presenter: hands reveals and conceals to the transitions on the bar.
class BarPresenter final : public RevealPresenter {
public:
    // What runs the bar's transitions: the reveal of sections behind covers, and the conceal of
    // the given sections (empty: every section).
    struct Transitions {
        std::function<void(std::set<Section>, std::shared_ptr<PerfTrace>)> startRevealTask;
        std::function<void(std::shared_ptr<PerfTrace>, std::set<Section>)> dismissOnBar;
    };

    explicit BarPresenter(Transitions transitions) : transitions(std::move(transitions)) {}

    // The reason only names the trace; the bar's reveal is the same for every reason.
    void present(const std::set<Section>& sections, std::optional<RevealReason> reason,
                 std::shared_ptr<PerfTrace> trace) override;
    void dismiss(std::shared_ptr<PerfTrace> trace) override;

private:
    Transitions transitions;
};

} // namespace trelis
