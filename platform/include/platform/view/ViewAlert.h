#pragma once

// A modal alert as a window of the window server: the message in bold, the informative text
// under it, an optional accessory view (a text field, say) and the buttons, the first being the
// default: drawn prominent, on the right, and pressed by Return. A button titled "Cancel" answers
// Escape. The alert stands centred on the main screen above ordinary windows and is made key, so
// the keyboard reaches it; its texts and buttons are readable through Accessibility and pressed
// through the pointer. The answer (the index of the chosen button) is given once, and the alert
// closes. Main thread only.
//
//   auto answer = co_await ViewAlert::ask(services, {"Relaunch to apply?", "", {"Relaunch Now", "Later"}});
//   if (answer == 0) relaunch();

#include "platform/DesktopServices.h"
#include "platform/ModalAlert.h"
#include "platform/Task.h"
#include "platform/view/ViewWindow.h"

#include <functional>
#include <memory>
#include <optional>

namespace trelis {

class ViewAlert {
public:
    ViewAlert(const DesktopServices& services, AlertContent content, std::function<void(int button)> onAnswer,
              std::optional<View> accessory = std::nullopt);
    ~ViewAlert();
    ViewAlert(const ViewAlert&) = delete;
    ViewAlert& operator=(const ViewAlert&) = delete;

    WindowNumber window() const { return shown->window(); }
    bool isAnswered() const { return answered; }
    // The alert's window, for callers that change the accessory's content.
    ViewWindow& windowObject() { return *shown; }

    // Shows an alert and waits for its answer; the alert stays until it is answered.
    static Task<int> ask(const DesktopServices& services, AlertContent content, std::optional<View> accessory = std::nullopt);

private:
    void answer(int button);

    AlertContent content;
    std::function<void(int)> onAnswer;
    std::unique_ptr<ViewWindow> shown;
    bool answered = false;
    std::shared_ptr<ViewAlert*> self;
};

} // namespace trelis
