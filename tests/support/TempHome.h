#pragma once

#include <filesystem>

namespace trelis::test {

// A fresh folder that stands in for the user's home for one test: AMBREL_HOME points at it
// while the object lives, and the folder is removed afterwards.
class TempHome {
public:
    TempHome();
    // Under `parent` instead of the test run's own folder, for a test that needs a short path.
    explicit TempHome(const std::filesystem::path& parent);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

} // namespace trelis::test
