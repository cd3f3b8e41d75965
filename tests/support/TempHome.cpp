/*
 * Makes a uniquely named folder, points AMBREL_HOME at it and undoes both on destruction. The
 * variable belongs to the whole process and is removed, not restored, so two of these must not
 * overlap.
 */
#include "support/TempHome.h"

#include "platform/MessagePortLink.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace trelis::test {

namespace {

std::filesystem::path testRunFolder() {
    const char* base = std::getenv("AMBREL_TEST_TMP");
    return base ? base : std::filesystem::temp_directory_path();
}

} // namespace

TempHome::TempHome() : TempHome(testRunFolder()) {}

TempHome::TempHome(const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real path afterwards.
    std::string pattern = (parent / "home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    root = pattern;
    setenv("AMBREL_HOME", root.c_str(), 1);
}

// The socket path is asked for while AMBREL_HOME still names this home.
TempHome::~TempHome() {
    // Message ports of this home live in a runtime folder of their own; take it away too.
    if (auto port = MessagePortLink::socketPath("probe", false)) {
        std::error_code ignored;
        std::filesystem::remove_all(port->parent_path(), ignored);
    }
    unsetenv("AMBREL_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace trelis::test
