#pragma once

// The simulated desktop's modal alerts: there is no screen to show them on, so each alert is kept
// and answered by a responder (tests, the demo); with none, the last button is taken. Installed
// while it lives.

#include "platform/ModalAlert.h"
#include "sim/SimInstallation.h"

#include <functional>
#include <mutex>
#include <vector>

namespace trelis {

class SimModalAlerts final : public ModalAlert::Backend {
public:
    using Responder = std::function<int(const AlertContent&)>;

    SimModalAlerts() = default;

    int run(const AlertContent& alert) override;
    AlertAnswer runWithField(const AlertContent& alert) override;

    void setResponder(Responder responder);
    // Answers alerts with a text field: the button and what was typed into the field.
    using FieldResponder = std::function<AlertAnswer(const AlertContent&)>;
    void setFieldResponder(FieldResponder responder);
    std::vector<AlertContent> shown() const;

private:
    mutable std::mutex lock;
    Responder responder;
    FieldResponder fieldResponder;
    std::vector<AlertContent> history;
    SimInstallation<ModalAlert::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
