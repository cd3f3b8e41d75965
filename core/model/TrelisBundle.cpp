#include "core/model/TrelisBundle.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace trelis::TrelisBundle {

namespace {

// An information file is a handful of lines; anything far larger is not one of ours.
constexpr std::uintmax_t maxInfoFileBytes = 1 << 20;

std::optional<std::string> stringAfterKey(const std::string& plist, std::string_view key) {
    const std::string keyTag = "<key>" + std::string(key) + "</key>";
    const auto keyAt = plist.find(keyTag);
    if (keyAt == std::string::npos) {
        return std::nullopt;
    }
    std::size_t at = keyAt + keyTag.size();
    while (at < plist.size() && (plist[at] == ' ' || plist[at] == '\t' || plist[at] == '\n' || plist[at] == '\r')) {
        ++at;
    }
    constexpr std::string_view open = "<string>";
    constexpr std::string_view close = "</string>";
    if (plist.compare(at, open.size(), open) != 0) {
        return std::nullopt;
    }
    at += open.size();
    const auto end = plist.find(close, at);
    if (end == std::string::npos || end == at) {
        return std::nullopt;
    }
    return plist.substr(at, end - at);
}

} // namespace

std::optional<std::string> bundleIDForExecutable(std::string_view executablePath) {
    namespace fs = std::filesystem;
    const fs::path executable{std::string(executablePath)};
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") {
        return std::nullopt;
    }
    const fs::path info = contents / "Info.plist";
    std::error_code error;
    const auto size = fs::file_size(info, error);
    if (error || size > maxInfoFileBytes) {
        return std::nullopt;
    }
    std::ifstream stream(info, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return stringAfterKey(text, "CFBundleIdentifier");
}

const std::string& ownID() {
    static const std::string id = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            if (auto found = bundleIDForExecutable(executable.string())) {
                return *found;
            }
        }
        return std::string(builtInID);
    }();
    return id;
}

const std::set<std::string>& helperBundleIDs() {
    static const std::set<std::string> ids{std::string(hiddenHelperID), std::string(alwaysHiddenHelperID)};
    return ids;
}

std::set<std::string> allOwnBundleIDs() {
    std::set<std::string> ids = helperBundleIDs();
    ids.insert(ownID());
    ids.insert(std::string(builtInID));
    return ids;
}

std::string hostBundleID(Section section) {
    switch (section) {
    case Section::visible:
        return ownID();
    case Section::hidden:
        return std::string(hiddenHelperID);
    case Section::alwaysHidden:
        return std::string(alwaysHiddenHelperID);
    }
    return ownID();
}

} // namespace trelis::TrelisBundle
