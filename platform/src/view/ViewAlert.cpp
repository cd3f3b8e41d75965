/*
 * Shows an alert in a window of its own at modal panel level and reports the index of the button
 * chosen. The constructor lays out the content and opens the window at once; every button leads to
 * `answer`, which closes the window and calls the callback at most once. `ask` wraps the same
 * object in a coroutine that resumes with the index.
 */
#include "platform/view/ViewAlert.h"

#include <utility>
#include <vector>

namespace trelis {

namespace {

constexpr double textWidth = 260;

View alertView(const AlertContent& content, const std::optional<View>& accessory, const std::function<void(int)>& choose) {
    std::vector<View> rows;
    rows.push_back(Views::text(content.messageText).bold().frame(FrameSpec{.width = textWidth, .alignment = Alignment::leading}));
    if (!content.informativeText.empty())
        rows.push_back(Views::text(content.informativeText).font(Font{11}).frame(FrameSpec{.width = textWidth, .alignment = Alignment::leading}));
    if (accessory) rows.push_back(*accessory);
    std::vector<View> buttons{Views::spacer()};
    // The default button stands rightmost; the others to its left in reverse order.
    for (std::size_t i = content.buttons.size(); i-- > 0;) {
        const int index = static_cast<int>(i);
        View button = Views::button(content.buttons[i], [choose, index] { choose(index); },
                                    i == 0 ? ButtonStyle::prominent : ButtonStyle::bordered);
        // Index 0 takes the default shortcut whatever its title, so a lone "Cancel" button gets
        // that and not the cancel shortcut.
        if (i == 0) button = button.keyboardShortcut(KeyboardShortcut::defaultAction);
        else if (content.buttons[i] == "Cancel") button = button.keyboardShortcut(KeyboardShortcut::cancelAction);
        buttons.push_back(std::move(button));
    }
    rows.push_back(Views::hStack(std::move(buttons)).frame(FrameSpec{.width = textWidth}));
    return Views::vStack(std::move(rows), HorizontalAlignment::leading, 10).padding(20);
}

} // namespace

ViewAlert::ViewAlert(const DesktopServices& services, AlertContent alert, std::function<void(int)> answered,
                     std::optional<View> accessory)
    : content(std::move(alert)), onAnswer(std::move(answered)), self(std::make_shared<ViewAlert*>(this)) {
    // Must come before the views are built: it guarantees a button to close the alert with, which
    // answers 0.
    if (content.buttons.empty()) content.buttons = {"OK"};
    // The window's views hold this closure, so it keeps only a weak reference: once the alert is
    // destroyed, `lock` fails and a late press does nothing.
    const auto choose = [weak = std::weak_ptr<ViewAlert*>(self)](int button) {
        if (auto alert = weak.lock()) (*alert)->answer(button);
    };
    ViewWindowOptions options;
    options.title = "";
    options.styleMask = WindowStyle::titled;
    options.level = WindowLevel::modalPanel;
    shown = std::make_unique<ViewWindow>(services, options, alertView(content, accessory, choose));
    shown->content().followSystemAppearance();
    shown->center();
    shown->makeKeyAndOrderFront();
}

ViewAlert::~ViewAlert() = default;

void ViewAlert::answer(int button) {
    if (answered) return;
    answered = true;
    shown->close();
    // The callback is moved out before it runs and no member is touched afterwards, so it may
    // destroy this alert.
    if (onAnswer) std::exchange(onAnswer, nullptr)(button);
}

Task<int> ViewAlert::ask(const DesktopServices& services, AlertContent content, std::optional<View> accessory) {
    // Held in the coroutine's frame, which keeps the window alive while the caller waits.
    std::unique_ptr<ViewAlert> alert;
    co_return co_await withContinuation<int>([&](Continuation<int> done) {
        alert = std::make_unique<ViewAlert>(services, std::move(content), [done](int button) { done.resume(button); },
                                            std::move(accessory));
    });
}

} // namespace trelis
