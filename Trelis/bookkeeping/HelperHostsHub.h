#pragma once

// The hub's side of the helper hosts, which hold it weakly.

#include <string>

namespace trelis {

// What the helper hosts need of the hub.
class HelperHostsHub {
public:
    virtual ~HelperHostsHub() = default;
    virtual bool engineStarted() const = 0;
    // The follow-up for a newly hosted item.
    virtual void separatorSnapshotStep(const std::string& bundle, const std::string& title) = 0;
    virtual void hostedItemClicked(const std::string& title, bool rightButton, double x, double y) = 0;
    virtual void separatorDraggedOff(const std::string& title) = 0;
};

} // namespace trelis
