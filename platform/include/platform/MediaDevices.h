#pragma once

// Audio and camera devices as the system's two device frameworks describe them: a system object
// (id 1) listing the devices, per device a "running somewhere" flag and, for audio devices, the
// size of its input and output stream lists, and property listeners on any object. Every read
// can fail; a listener that cannot be added answers a non-zero status.
//
// Listeners are plain procedures called on a thread of the framework, never on main, with the
// object and the addresses that changed and the context they were added with. Callers pass a
// token they can look up rather than a pointer to themselves, so a late call finds nothing.

#include <cstdint>
#include <optional>
#include <vector>

namespace trelis {

enum class MediaFramework { audio, camera };

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

namespace MediaProperty {
inline constexpr std::uint32_t systemObject = 1;
inline constexpr std::uint32_t devices = fourCharCode("dev#");
inline constexpr std::uint32_t runningSomewhere = fourCharCode("gone");
inline constexpr std::uint32_t streams = fourCharCode("stm#");
inline constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t scopeInput = fourCharCode("inpt");
inline constexpr std::uint32_t scopeOutput = fourCharCode("outp");
inline constexpr std::uint32_t elementMain = 0;
} // namespace MediaProperty

struct MediaPropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = MediaProperty::scopeGlobal;
    std::uint32_t element = MediaProperty::elementMain;
    bool operator==(const MediaPropertyAddress&) const = default;
};

using MediaListener = void (*)(std::uint32_t object, const std::vector<MediaPropertyAddress>& changed,
                               std::uintptr_t context);

class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    // The devices the system object lists; none when the list cannot be read.
    virtual std::optional<std::vector<std::uint32_t>> deviceIDs(MediaFramework framework) const = 0;
    // The device's "running somewhere" value; none when it cannot be read.
    virtual std::optional<std::uint32_t> runningSomewhere(MediaFramework framework, std::uint32_t device) const = 0;
    // The byte size of an audio device's stream list in the input or output scope; none on failure.
    virtual std::optional<std::uint32_t> streamsSize(std::uint32_t device, std::uint32_t scope) const = 0;
    // 0 on success. The same (object, address, procedure, context) is registered once.
    virtual int addListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                            MediaListener procedure, std::uintptr_t context) = 0;
    virtual int removeListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                               MediaListener procedure, std::uintptr_t context) = 0;
};

} // namespace trelis
