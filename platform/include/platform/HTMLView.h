#pragma once

// A web view for small local HTML documents (the release notes): it takes a configuration
// (page scripts on or off, a persistent or throw-away data store), loads an HTML string, asks its
// navigation delegate about every navigation and evaluates the host's measuring script.
//
// This stand-in renders nothing and fetches nothing, ever. It reads the document the way an engine
// would decide what to request: the page's scripts and the resources it refers to (images, style
// sheets, scripts, frames) are checked against the page's content security policy and the
// configuration; what would have been requested lands in `requestedResources()`, what was refused
// in `blockedResources()`, page scripts that would have run in `pageScriptsRun()`. Tests click
// links and trigger navigations through it. Main thread.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct HTMLViewConfiguration {
    bool pageScriptsEnabled = true;
    bool persistentDataStore = true;
    bool operator==(const HTMLViewConfiguration&) const = default;
};

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

struct NavigationAction {
    std::optional<std::string> url;
    NavigationType type = NavigationType::other;
    bool targetsMainFrame = true;  // false for a sub-frame or a new window
    bool operator==(const NavigationAction&) const = default;
};

enum class NavigationPolicy { allow, cancel };

class HTMLView {
public:
    // Decides one navigation; `decisionHandler` must be called exactly once.
    using NavigationDecider = std::function<void(const NavigationAction&, std::function<void(NavigationPolicy)>)>;

    HTMLView(HTMLViewConfiguration configuration, double width, double height);

    const HTMLViewConfiguration& configuration() const { return config; }
    double width() const { return frameWidth; }
    double height() const { return frameHeight; }
    void setHeight(double height) { frameHeight = height; }
    bool drawsBackground = true;

    void setNavigationDecider(NavigationDecider decider) { navigationDecider = std::move(decider); }
    void setDidFinishNavigation(std::function<void()> callback) { didFinish = std::move(callback); }

    // Loads `html` as the page; arrives as an "other" navigation to "about:blank" in the main frame
    // when there is no base URL. Nothing loads when the decider cancels.
    void loadHTMLString(const std::string& html, std::optional<std::string> baseURL);
    // The loaded page (empty before a load went through) and how many loads went through.
    const std::string& document() const { return page; }
    int loads() const { return loadCount; }

    // Runs a script of the host (page script settings do not apply). Only the body-height measure
    // "Math.ceil(document.body.getBoundingClientRect().height)" is understood; its answer is the
    // laid-out height of the page's text. Anything else fails.
    void evaluateJavaScript(const std::string& script, std::function<void(std::expected<double, std::string>)> completion);

    // Navigations the page or the user starts; each goes to the decider first.
    void clickLink(const std::string& url);
    void navigate(const NavigationAction& action);
    // The URLs of navigations the decider allowed, and of those it cancelled.
    const std::vector<std::string>& allowedNavigations() const { return allowed; }
    const std::vector<std::string>& cancelledNavigations() const { return cancelled; }

    const std::vector<std::string>& requestedResources() const { return requested; }
    const std::vector<std::string>& blockedResources() const { return blocked; }
    int pageScriptsRun() const { return scriptsRun; }

private:
    void decide(const NavigationAction& action, std::function<void()> onAllow);
    void takeInPage(const std::string& html);

    HTMLViewConfiguration config;
    double frameWidth;
    double frameHeight;
    NavigationDecider navigationDecider;
    std::function<void()> didFinish;
    std::string page;
    int loadCount = 0;
    std::vector<std::string> allowed;
    std::vector<std::string> cancelled;
    std::vector<std::string> requested;
    std::vector<std::string> blocked;
    int scriptsRun = 0;
};

} // namespace trelis
