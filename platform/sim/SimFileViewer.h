#pragma once

// The simulated desktop's file manager: selects nothing for real and keeps each file it was asked
// to show. Installed while it lives.

#include "platform/FileViewer.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <string>
#include <vector>

namespace trelis {

class SimFileViewer final : public FileViewer::Backend {
public:
    SimFileViewer() = default;

    bool select(const std::string& path) override;

    std::vector<std::string> selectedFiles() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> selected;
    SimInstallation<FileViewer::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
