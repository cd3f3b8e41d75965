#pragma once

// The file manager's window with a file selected in it (so the person can drag it somewhere),
// through the backend the program's entry installed (SystemService.h).

#include <string>

namespace trelis::FileViewer {

class Backend {
public:
    virtual ~Backend() = default;
    // True when a window shows the file.
    virtual bool select(const std::string& path) = 0;
};

// True when a window shows the file; false without a backend.
bool select(const std::string& path);

} // namespace trelis::FileViewer
