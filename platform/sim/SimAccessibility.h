#pragma once

// The Accessibility view of the simulated desktop. The menu-bar agent's application element holds
// one "AXWindow" per display; each window holds one element per item on that bar, whose first
// child says what it is: an "AXButton" of the owning process, an "AXGroup" holding the agent's
// "AXMenuBarItem", or an "AXApplication" stand-in; its "AXExtrasMenuBar" lists the overflow
// toggles, then its own items of every bar. Other applications show an "AXMenuBar" and an
// extras bar of "AXMenuExtra" children. Elements keep their identity across reads, know their
// owning process, and can be made to fail. While the screen is locked or the user is away the
// agent answers an empty tree. A hit test on the bar finds the item there; an accessory
// application's icon picked up by a ⌘-drag answers as that application's "AXMenuBar". Control
// Center's open panel is its one "AXWindows" entry, holding a group per module ("module-<name>");
// the Focus module's tile is an "AXCheckBox" with its details action. The
// program's own application element also holds an "AXWindow" for each of its on-screen windows
// whose view host published elements; pressing one of those ("AXPress") reaches the host on the
// main run loop, and a disabled one refuses with `cannotComplete`.
//
// Observers: tests (or the desktop) post a notification for a process with `postNotification`;
// every observer of that process subscribed to it queues it and signals its run-loop source, so the
// handler runs only when the observer's loop runs in the source's mode. An observer of a process
// that has gone hears nothing more. Creation and single subscriptions can be made to fail.

#include "platform/Accessibility.h"
#include "platform/AccessibilityServer.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelis {

class SimDesktop;

class SimAccessibility final : public Accessibility, public AccessibilityServer {
public:
    explicit SimAccessibility(SimDesktop& desktop);

    AXElement applicationElement(std::int32_t pid) override;
    AXElement systemWideElement() override;
    std::expected<std::int32_t, AXError> pid(AXElement element) override;
    std::expected<AXValue, AXError> copyAttribute(AXElement element, std::string_view attribute) override;
    // One look at the element for all the names (one read as `readCount` counts them).
    void copyAttributes(AXElement element, std::span<const std::string_view> attributes,
                        std::span<std::expected<AXValue, AXError>> values) override;
    // The program's own windows, as its view hosts publish them: one "AXWindow" per published
    // window that is on screen, under the program's application element.
    void publish(WindowNumber window, AccessibleWindow contents, AccessibleActionHandler handler) override;
    void withdraw(WindowNumber window) override;
    // Only "AXFrontmost" of an application element is writable; true brings the application to
    // the front even where the desktop declines its activation.
    AXError setAttribute(AXElement element, std::string_view attribute, const AXValue& value) override;
    AXError setMessagingTimeout(AXElement element, double seconds) override;
    std::expected<AXElement, AXError> elementAtPosition(AXElement application, float x, float y) override;
    AXError performAction(AXElement element, std::string_view action) override;
    std::expected<std::vector<std::string>, AXError> copyActionNames(AXElement element) override;
    bool isProcessTrusted() override { return trusted; }
    bool isProcessTrustedPrompting() override {
        ++promptCount;
        if (!trusted) promptOpen = true;
        return trusted;
    }
    // How often the system's Accessibility alert was asked for.
    int promptsShown() const { return promptCount; }
    // Whether the system's Accessibility alert stands open: asked for while the program was not
    // trusted, and not answered yet.
    bool promptShowing() const { return promptOpen; }
    // The user answers the open alert by turning the program on (through System Settings, as the
    // alert leads there): the program is trusted from now on and the alert goes. With no alert
    // open there is nothing to answer, and nothing changes.
    bool allowFromPrompt();
    std::expected<std::shared_ptr<AXObserver>, AXError> createObserver(std::int32_t pid,
                                                                      AXNotificationHandler handler) override;

    // A notification from process `pid`, sent by `element` (its application element when none).
    void postNotification(std::int32_t pid, const std::string& notification,
                          std::optional<AXElement> element = std::nullopt);
    // The next observer creation fails with this error.
    void failNextObserver(AXError error);
    // The next subscription to `notification` fails with this error.
    void failNextSubscription(const std::string& notification, AXError error);
    // Observers made so far, live or not, and subscriptions that succeeded, as (pid, notification).
    int observersCreated() const;
    std::vector<std::pair<std::int32_t, std::string>> subscriptions() const;

    struct ObserverState;
    // Used by the observers.
    std::optional<AXError> takeSubscriptionFailure(const std::string& notification);
    void noteSubscription(std::int32_t pid, const std::string& notification);

    bool trusted = true;
    int promptCount = 0;
    bool promptOpen = false;
    // Processes whose own extras bars cannot be read (their "AXChildren" fail).
    std::set<std::int32_t> unreadableApplications;
    // Processes that show no "AXExtrasMenuBar" attribute (their extras bar is found by subrole).
    std::set<std::int32_t> withoutExtrasAttribute;
    // Processes whose extras bars list that many status items of theirs apart from the bar's (an
    // icon the application keeps that the bar does not draw): "AXMenuExtra" children without a frame.
    std::map<std::int32_t, int> listedApart;

    // Every read reports the owning process of the element read (tests watch own-process reads).
    std::function<void(std::int32_t ownerPID)> onRead;
    int readCount() const;
    // Elements made from the desktop's state so far (a read of a cached bar element makes none).
    int elementsMade() const;
    double lastTimeout(AXElement element) const;

private:
    struct Node;
    // The element now; `withChildren` also lists the elements it links to (children, extras bar).
    // The agent's bar elements come from the cache of the bar's generation when they are in it.
    std::shared_ptr<const Node> resolve(AXElement element, bool withChildren = true);
    // The element made afresh from the desktop's state.
    std::optional<Node> build(const std::string& key, bool withChildren);
    // One attribute of a resolved element.
    std::expected<AXValue, AXError> attributeOf(const Node& node, std::string_view attribute);
    AXElement intern(const std::string& key);
    // Global bounds of the published windows that are on screen.
    std::map<WindowNumber, Rect> ownWindowBounds() const;

    SimDesktop& desktop;
    mutable std::mutex lock;
    std::unordered_map<std::string, std::uint64_t> tokens;
    // Element token - 1 → its key, and whether it is one of the agent's bar elements (told once,
    // when the key is first handed out).
    struct Interned {
        std::string key;
        bool barElement = false;
    };
    std::vector<Interned> keys;
    std::map<std::uint64_t, double> timeouts;
    int reads = 0;
    int made = 0;
    // The agent's bar elements (its windows, their items and what the items hold) as made in one
    // generation of the bar: the desktop's state version and its bars' generation, which moves on
    // also when the clock alone changes a bar. They depend on nothing else, so a walk of an
    // unchanged bar reads them without making them again, at this instant or a later one.
    struct Generation {
        std::uint64_t version = 0;
        std::uint64_t bar = 0;
        bool operator==(const Generation&) const = default;
    };
    std::optional<Generation> cachedGeneration;
    // By element token - 1, with the tokens filled in this generation (so that a new generation
    // empties only those).
    std::vector<std::shared_ptr<const Node>> cachedNodes;
    std::vector<std::uint64_t> cachedTokens;
    std::vector<std::weak_ptr<ObserverState>> observers;
    std::optional<AXError> observerFailure;
    std::map<std::string, AXError> subscriptionFailures;
    int observerCount = 0;
    std::vector<std::pair<std::int32_t, std::string>> subscribed;
    struct Published {
        AccessibleWindow contents;
        AccessibleActionHandler handler;
    };
    std::map<WindowNumber, Published> published;
};

} // namespace trelis
