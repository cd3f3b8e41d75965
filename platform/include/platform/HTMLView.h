#pragma once

// A web view for small local HTML documents (the release notes): it takes a configuration
// (page scripts on or off, a persistent or throw-away data store), loads an HTML string, asks its
// navigation delegate about every navigation and evaluates the host's measuring script. What the
// page shows comes back as a view the window places where the web view stands. Views come from the
// backend the program's entry installed (SystemService.h); without one there is none. Main thread.

#include "platform/view/View.h"

#include <expected>
#include <functional>
#include <memory>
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

    // What makes web views on this system.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::unique_ptr<HTMLView> makeView(HTMLViewConfiguration configuration, double width, double height) = 0;
    };

    // A view from the installed backend; none without one.
    static std::unique_ptr<HTMLView> make(HTMLViewConfiguration configuration, double width, double height);

    virtual ~HTMLView() = default;
    HTMLView(const HTMLView&) = delete;
    HTMLView& operator=(const HTMLView&) = delete;

    const HTMLViewConfiguration& configuration() const { return config; }
    double width() const { return frameWidth; }
    double height() const { return frameHeight; }
    void setHeight(double height) { frameHeight = height; }
    bool drawsBackground = true;

    void setNavigationDecider(NavigationDecider decider) { navigationDecider = std::move(decider); }
    void setDidFinishNavigation(std::function<void()> callback) { didFinish = std::move(callback); }

    // Loads `html` as the page; arrives as an "other" navigation to "about:blank" in the main frame
    // when there is no base URL. Nothing loads when the decider cancels.
    virtual void loadHTMLString(const std::string& html, std::optional<std::string> baseURL) = 0;

    // Runs a script of the host (page script settings do not apply).
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::expected<double, std::string>)> completion) = 0;

    // The loaded page as the web view draws it, `width()` wide and as tall as its content (the
    // host scrolls it within the web view's height); empty before a load went through.
    virtual View renderedPage() const { return View(); }

protected:
    HTMLView(HTMLViewConfiguration configuration, double width, double height)
        : config(configuration), frameWidth(width), frameHeight(height) {}

    HTMLViewConfiguration config;
    double frameWidth;
    double frameHeight;
    NavigationDecider navigationDecider;
    std::function<void()> didFinish;
};

} // namespace trelis
