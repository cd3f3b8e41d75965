#pragma once

// The modal open panel in which the user picks a file, through the backend the program's entry
// installed (SystemService.h). Without a backend nobody can pick: the panel counts as cancelled.

#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct OpenPanelRequest {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::vector<std::string> allowedContentTypes;  // uniform types ("com.apple.application-bundle")
    std::string directory;                         // where it starts
    std::string message;
    bool operator==(const OpenPanelRequest&) const = default;
};

namespace OpenPanel {

class Backend {
public:
    virtual ~Backend() = default;
    // Runs the panel modally; the chosen path, none when it was cancelled.
    virtual std::optional<std::string> run(const OpenPanelRequest& request) = 0;
};

std::optional<std::string> run(const OpenPanelRequest& request);

} // namespace OpenPanel

} // namespace trelis
