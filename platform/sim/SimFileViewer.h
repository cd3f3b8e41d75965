#pragma once

// The simulated desktop's file manager and its facts about the machine's displays: selects
// nothing for real, keeps each file it was asked to show, and names the displays built into the
// machine. Installed while it lives.

#include "platform/FileViewer.h"
#include "sim/SimInstallation.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class SimFileViewer final : public FileViewer::Backend {
public:
    SimFileViewer() = default;

    bool select(const std::string& path) override;
    bool isBuiltinDisplay(std::uint32_t displayID) const override;

    std::vector<std::string> selectedFiles() const;
    void setBuiltinDisplay(std::uint32_t displayID, bool builtin);

private:
    mutable std::mutex lock;
    std::vector<std::string> selected;
    std::set<std::uint32_t> builtin;
    SimInstallation<FileViewer::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
