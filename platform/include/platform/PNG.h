#pragma once

// The one PNG reader and writer: pictures of the simulated desktop, captures and the program's
// debug dumps all go through it. A failure names what failed.

#include "platform/Bitmap.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trelis::PNG {

std::expected<std::vector<std::uint8_t>, std::string> encode(const Bitmap& bitmap);
std::expected<Bitmap, std::string> decode(std::span<const std::uint8_t> bytes);

// Writes the file atomically (a temporary file beside it, then a rename).
std::expected<void, std::string> write(const Bitmap& bitmap, const std::filesystem::path& file);
std::expected<Bitmap, std::string> read(const std::filesystem::path& file);

// Writes an opaque picture into the file a band of whole rows at a time, so that the whole picture
// is never held: the same bytes `write` writes for it. `begin` with the picture's size, `add` each
// band top first, then `finish`, which puts the file in place (atomically, as `write` does) once
// every row came. A band with a pixel not wholly opaque is refused (`write` encodes such a
// picture with its alpha): nothing is written then, and the picture is to be written whole.
class BandWriter {
public:
    BandWriter();
    ~BandWriter();
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    std::expected<void, std::string> begin(const std::filesystem::path& file, int width, int height);
    std::expected<void, std::string> add(const Bitmap& band);
    std::expected<void, std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace trelis::PNG
