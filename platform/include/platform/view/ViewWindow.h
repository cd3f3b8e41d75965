#pragma once

// An application window or a non-activating panel showing a root view: an ordinary window of the
// window server (stacked by level, listed, captured) with a title, style bits, a minimum content
// size, a level and a collection behaviour, sized to what its root view fits in (the root's ideal
// size, no smaller than the minimum, no larger than 4000 × 4000) unless a content size is given.
//
//   ViewWindow settings(services, {.title = "Settings", .minimumSize = {480, 300}}, settingsView());
//   settings.onWillClose = [this] { settingsWindow.reset(); };
//   settings.center();
//   settings.makeKeyAndOrderFront();
//
// Its callbacks run on the main run loop: did-become-key and did-resign-key as the window server
// reports them, did-change-screen when the window comes to stand mostly on another display,
// will-close once, before the window leaves the server (whoever closes it). Main thread only.

#include "platform/DesktopServices.h"
#include "platform/view/ViewHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

struct ViewWindowOptions {
    std::string title;
    std::uint32_t styleMask = WindowStyle::titled | WindowStyle::closable | WindowStyle::miniaturizable;
    // A panel; with `WindowStyle::nonActivatingPanel` in the style it becomes key without
    // activating the program (and never main).
    bool isPanel = false;
    int level = WindowLevel::normal;
    std::uint32_t collectionBehavior = WindowCollection::moveToActiveSpace;
    Size minimumSize;
    // None: the root view's size that fits.
    std::optional<Size> contentSize = std::nullopt;
    bool hidesOnDeactivate = false;
    ViewEnvironment environment = {};
};

class ViewWindow {
public:
    static constexpr double largestFit = 4000;

    ViewWindow(const DesktopServices& services, ViewWindowOptions options, View root);
    ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    WindowNumber window() const { return number; }
    ViewHost& content() { return *host; }
    const ViewWindowOptions& options() const { return settings; }
    Rect frame() const { return host ? host->frameOnScreen() : Rect{}; }

    // A new root; the window is resized to fit it unless its content size is fixed.
    void setRoot(View root);
    void setFrame(Rect frame);
    void setContentSize(Size size);
    // In the middle of the main screen's visible frame (the part the bar and the Dock leave).
    void center();
    void makeKeyAndOrderFront();
    void orderFrontRegardless();
    void orderOut();
    void miniaturize();
    // Runs will-close, then takes the window off the screen and releases it (on the next turn, so
    // a button of the window may close it). Further calls do nothing; the content must not be
    // used after.
    void close();

    bool isVisible() const;
    bool isKey() const;
    bool isMain() const;
    bool isMiniaturized() const;
    bool isClosed() const { return closed; }
    // The display the window stands on, none when it is on none.
    std::optional<std::uint32_t> screen() const;

    std::function<void()> onDidBecomeKey;
    std::function<void()> onDidResignKey;
    std::function<void()> onDidChangeScreen;
    std::function<void()> onWillClose;

private:
    Size fittedSize();
    void notice(WindowNotice notice);

    DesktopServices services;
    ViewWindowOptions settings;
    std::unique_ptr<ViewHost> host;
    WindowNumber number = 0;
    bool closed = false;
    std::shared_ptr<ViewWindow*> self;
};

} // namespace trelis
