#pragma once

// The simulated desktop's web views: they fetch nothing, ever, and draw the page as formatted text
// (headings, paragraphs, lists, line breaks, bold and links; no styles, pictures or scripts). A view reads its
// document the way an engine would decide what to request: the page's scripts and the resources
// it refers to (images, style sheets, scripts, frames) are checked against the page's content
// security policy and the configuration; what would have been requested lands in
// `requestedResources()`, what was refused in `blockedResources()`, page scripts that would have
// run in `pageScriptsRun()`. Tests click links and trigger navigations through it. Of the host's
// scripts only the body-height measure "Math.ceil(document.body.getBoundingClientRect().height)"
// is understood; its answer is the laid-out height of the page's text. Main thread.

#include "platform/HTMLView.h"
#include "sim/SimInstallation.h"

#include <memory>
#include <string>
#include <vector>

namespace trelis {

class SimHTMLView final : public HTMLView {
public:
    // `pages`: where the views of one backend list the pages they loaded.
    SimHTMLView(HTMLViewConfiguration configuration, double width, double height,
                std::shared_ptr<std::vector<std::string>> pages = nullptr);

    void loadHTMLString(const std::string& html, std::optional<std::string> baseURL) override;
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::expected<double, std::string>)> completion) override;
    View renderedPage() const override;

    // The loaded page (empty before a load went through) and how many loads went through.
    const std::string& document() const { return page; }
    int loads() const { return loadCount; }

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

    std::string page;
    int loadCount = 0;
    std::vector<std::string> allowed;
    std::vector<std::string> cancelled;
    std::vector<std::string> requested;
    std::vector<std::string> blocked;
    int scriptsRun = 0;
    std::shared_ptr<std::vector<std::string>> pages;
};

// Makes `SimHTMLView`s; installed while it lives.
class SimHTMLViews final : public HTMLView::Backend {
public:
    SimHTMLViews() = default;
    std::unique_ptr<HTMLView> makeView(HTMLViewConfiguration configuration, double width, double height) override;
    // Every page its views loaded, oldest first (the views themselves may be gone).
    const std::vector<std::string>& loadedPages() const { return *pages; }

private:
    std::shared_ptr<std::vector<std::string>> pages = std::make_shared<std::vector<std::string>>();
    SimInstallation<HTMLView::Backend> installation{this};
};

} // namespace trelis
