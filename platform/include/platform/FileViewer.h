#pragma once

// The file manager's window with a file selected in it (so the person can drag it somewhere),
// through the backend the program's entry installed (SystemService.h).

#include <cstdint>
#include <string>

namespace trelis::FileViewer {

class Backend {
public:
    virtual ~Backend() = default;
    // True when a window shows the file.
    virtual bool select(const std::string& path) = 0;
    // Whether the display is built into the machine (a laptop's own screen).
    virtual bool isBuiltinDisplay(std::uint32_t displayID) const = 0;
};

// True when a window shows the file; false without a backend.
bool select(const std::string& path);
// False without a backend.
bool isBuiltinDisplay(std::uint32_t displayID);

} // namespace trelis::FileViewer
