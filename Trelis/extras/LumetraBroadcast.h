#pragma once

// Tells other processes whether the menu bar is dark or light: watches the appearance of the
// program's own status item's button, and posts "com.vesk9.Lumetra" with "dark" or "light" and
// our bundle identifier whenever the answer changes and whenever another process asks with
// "com.vesk9.Lumetra.request". The button's appearance is read again whenever it changes and
// whenever a window of the program is covered or uncovered, so a change the bar made while it could
// not be seen is told once it shows. The hub keeps one for the life of the program; the chevron's
// status item attaches its item when it makes it and detaches it when it removes it. Main thread
// only.

#include "platform/DesktopServices.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"

#include <memory>
#include <optional>
#include <string>

namespace trelis {

class LumetraBroadcast : public std::enable_shared_from_this<LumetraBroadcast> {
public:
    static constexpr const char* changed = "com.vesk9.Lumetra";
    static constexpr const char* request = "com.vesk9.Lumetra.request";

    static std::shared_ptr<LumetraBroadcast> make(DesktopServices desktop, std::string bundleID);
    ~LumetraBroadcast();
    LumetraBroadcast(const LumetraBroadcast&) = delete;
    LumetraBroadcast& operator=(const LumetraBroadcast&) = delete;

    void attach(std::shared_ptr<StatusItem> item);
    // The last decided state stays, so later requests are still answered.
    void detach();
    void evaluate();
    void post();

    std::optional<bool> isDark;

private:
    LumetraBroadcast(DesktopServices desktop, std::string bundleID);

    DesktopServices desktop;
    std::string bundleID;
    std::weak_ptr<StatusItem> button;
    std::optional<NotificationCenter::Token> requestObserver;
    std::optional<NotificationCenter::Token> occlusionObserver;
    StatusItem::Observation observation;  // the attached button's effective appearance
};

} // namespace trelis
