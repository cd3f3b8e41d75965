/*
 * Turns bitmaps into PNG bytes and back through cairo, and writes large opaque pictures band by
 * band through libpng. Whole pictures go through `encode` and `decode`, with `write` and `read`
 * adding the file around them. A banded picture needs `begin`, then `add` from the top row down
 * until the full height is reached, then `finish`; the three share one State. Both ways of writing
 * fill a temporary file beside the target and rename it at the end, so a failed write does not
 * leave a partial picture under the target's name. Failures come back as a message in the
 * `std::expected`.
 */
#include "platform/PNG.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace trelis::PNG {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Cairo's ARGB32 is exactly the bitmap's layout (premultiplied, alpha in the high byte of a
// native-endian word) as long as its rows have no padding, which holds for 4-byte pixels.
Surface surfaceOver(const Bitmap& bitmap) {
    // The surface borrows the bitmap's bytes and must not outlive it. Cairo's signature wants a
    // mutable pointer, hence the cast; `encode` only reads through it.
    return Surface(cairo_image_surface_create_for_data(const_cast<unsigned char*>(bitmap.bytes.data()),
                                                       CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                       static_cast<int>(bitmap.bytesPerRow())),
                   &cairo_surface_destroy);
}

// Cairo is given a bare pointer and trusts the width, height and stride, so a byte count that
// differs from width * height * 4 has to be caught before a surface is made or a row is read.
bool fits(const Bitmap& bitmap) {
    return !bitmap.isEmpty() &&
           bitmap.bytes.size() == static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4;
}

// The cursor that cairo's read callback in `decode` moves along the input; `at` never passes the
// end of `bytes`.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Cairo allocates the whole surface from the header before it reads a row, so a few bytes that
// claim a huge picture would cost gigabytes; the header is checked first.
constexpr std::uint32_t largestSide = 16384;

// The caller must make sure that four bytes follow `at`. Bytes 00 00 01 00 give 256. Each byte is
// widened before its shift, because a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           std::uint32_t(bytes[at + 3]);
}

// The signature, then the header chunk (length, "IHDR", width, height) must come first.
bool headerWithinBounds(std::span<const std::uint8_t> bytes) {
    // 24 bytes cover the signature (8), the chunk length (4), its type (4) and both sides (4
    // each), so the reads at 16 and 20 stay inside. The signature itself is not compared here;
    // that is left to the decoder.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    const auto width = bigEndian(bytes, 16), height = bigEndian(bytes, 20);
    return width > 0 && height > 0 && width <= largestSide && height <= largestSide;
}

// Where a file is written before it is put in place whole: beside it, named for this process.
std::filesystem::path temporaryBeside(const std::filesystem::path& file) {
    // For `a.png` in process 42 this gives `a.png.tmp-42`. Staying in the same folder keeps both
    // names on one file system, which a rename needs. Two writes of the same file in one process
    // would share the name.
    auto temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    return temporary;
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode(const Bitmap& bitmap) {
    if (!fits(bitmap)) return std::unexpected(std::string("png: the picture is empty or its bytes do not match its size"));
    auto surface = surfaceOver(bitmap);
    // Cairo reports a failed creation through the surface's status, not with a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string("png: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
    std::vector<std::uint8_t> out;
    auto status = cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            // A C callback cannot capture, so the output vector travels through the closure
            // pointer. Cairo calls this repeatedly, and each piece is appended in order.
            auto* sink = static_cast<std::vector<std::uint8_t>*>(closure);
            sink->insert(sink->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("png: ") + cairo_status_to_string(status));
    return out;
}

std::expected<Bitmap, std::string> decode(std::span<const std::uint8_t> bytes) {
    if (!headerWithinBounds(bytes)) return std::unexpected(std::string("png: no header, or a picture too large to read"));
    Reader reader{bytes};
    Surface surface(cairo_image_surface_create_from_png_stream(
                        [](void* closure, unsigned char* data, unsigned int length) {
                            auto* from = static_cast<Reader*>(closure);
                            // Subtracting keeps the test free of overflow, as `at` is at most the
                            // size. A truncated file ends here as a read error that cairo passes
                            // on as the surface's status.
                            if (from->bytes.size() - from->at < length) return CAIRO_STATUS_READ_ERROR;
                            std::memcpy(data, from->bytes.data() + from->at, length);
                            from->at += length;
                            return CAIRO_STATUS_SUCCESS;
                        },
                        &reader),
                    &cairo_surface_destroy);
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string("png: ") + cairo_status_to_string(status));
    // Every PNG comes back as ARGB32 or RGB24; both are 4 bytes a pixel, RGB24 with an unused top byte.
    const auto format = cairo_image_surface_get_format(surface.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return std::unexpected(std::string("png: unsupported pixel format"));
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(surface.get());
    Bitmap bitmap = Bitmap::clear(cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get()));
    if (bitmap.isEmpty()) return std::unexpected(std::string("png: empty picture"));
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int row = 0; row < bitmap.height; ++row) {
        // Copied row by row because cairo picks its own stride, which need not equal the bitmap's
        // row length.
        std::memcpy(&bitmap.bytes[static_cast<std::size_t>(row) * bitmap.bytesPerRow()], data + static_cast<std::size_t>(row) * stride,
                    bitmap.bytesPerRow());
        // RGB24 leaves the top byte undefined, so it is set to 255 to make the pixel opaque.
        // Offset 3 is that byte on a little-endian machine.
        if (format == CAIRO_FORMAT_RGB24)
            for (int x = 0; x < bitmap.width; ++x) bitmap.bytes[static_cast<std::size_t>(row) * bitmap.bytesPerRow() + x * 4 + 3] = 255;
    }
    return bitmap;
}

std::expected<void, std::string> write(const Bitmap& bitmap, const std::filesystem::path& file) {
    // Encoding comes first, so a picture that cannot be encoded leaves the disk untouched.
    auto encoded = encode(bitmap);
    if (!encoded) return std::unexpected(encoded.error());
    const auto temporary = temporaryBeside(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected("cannot write " + file.string() + ": " + std::strerror(errno));
        out.write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
        // Closed by hand so that a failure to flush the last buffered bytes shows in the stream's
        // state; the destructor would drop it.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::unexpected("cannot write " + file.string());
        }
    }
    std::error_code error;
    // The rename replaces an existing file in one step, so a reader opening it sees the old
    // picture or the whole new one.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected("cannot write " + file.string() + ": " + error.message());
    }
    return {};
}

std::expected<Bitmap, std::string> read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode(bytes);
}

// The file as cairo's encoder writes an opaque picture, which `write` uses: 8 bits a channel, red,
// green and blue with no alpha, no interlace, libpng's default compression and filters, and a white
// background colour.
struct BandWriter::State {
    std::filesystem::path file, temporary;
    std::FILE* out = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // `written` counts the rows libpng has accepted; `add` keeps it from passing `height`, and
    // `finish` requires the two to be equal.
    int width = 0, height = 0, written = 0;
    // One row as red, green, blue bytes, width * 3 long, reused for each row.
    std::vector<png_byte> row;
    // Set once the rename has succeeded; until then the destructor removes the temporary file.
    bool done = false;

    // Cleans up whatever stage was reached, so the error returns in `begin`, `add` and `finish`
    // need no cleanup of their own. The file is closed before it is removed.
    ~State() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (out) std::fclose(out);
        if (!done && !temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
    }
};

namespace {

// Runs `step`, a few libpng calls holding nothing that needs ending, under libpng's error jump;
// false when libpng reported an error.
template <typename Step> bool underErrorJump(png_structp png, Step step) {
    // libpng reports an error by jumping back here, which skips C++ destructors. A step must
    // therefore not own anything, such as a string or a vector; the callers capture only a raw
    // State pointer.
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

} // namespace

BandWriter::BandWriter() = default;
// Defined here because destroying the State needs its full definition.
BandWriter::~BandWriter() = default;

std::expected<void, std::string> BandWriter::begin(const std::filesystem::path& file, int width, int height) {
    if (width <= 0 || height <= 0) return std::unexpected(std::string("png: the picture is empty"));
    // Beginning again drops the earlier picture. Its State removes its temporary file here, before
    // the new one is opened, which matters because both may have the same name.
    state = std::make_unique<State>();
    state->file = file;
    state->temporary = temporaryBeside(file);
    state->width = width;
    state->height = height;
    state->out = std::fopen(state->temporary.c_str(), "wb");
    if (!state->out) return std::unexpected("cannot write " + file.string() + ": " + std::strerror(errno));
    // With no error handlers given, libpng falls back to its own, which jump to the point set by
    // `underErrorJump`; later calls that can fail must run inside it.
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (state->png) state->info = png_create_info_struct(state->png);
    if (!state->png || !state->info) return std::unexpected(std::string("png: out of memory"));
    State* s = state.get();
    const bool ok = underErrorJump(s->png, [s] {
        png_set_write_fn(
            s->png, s->out,
            [](png_structp png, png_bytep data, png_size_t length) {
                // A short write, as on a full disk, becomes a libpng error and so a false result
                // from `underErrorJump`. The flush callback does nothing, since `fclose` in
                // `finish` pushes out what is buffered.
                if (std::fwrite(data, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length)
                    png_error(png, "write error");
            },
            [](png_structp) {});
        png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(s->width), static_cast<png_uint_32>(s->height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 white{};
        white.gray = 255;
        white.red = white.green = white.blue = 255;
        png_set_bKGD(s->png, s->info, &white);
        // This writes the header chunks, so the size, format and background must be set before it.
        png_write_info(s->png, s->info);
    });
    if (!ok) return std::unexpected("cannot write " + file.string());
    state->row.resize(static_cast<std::size_t>(width) * 3);
    return {};
}

std::expected<void, std::string> BandWriter::add(const Bitmap& band) {
    if (!state || state->done) return std::unexpected(std::string("png: no picture begun"));
    // Bands span the full width and may differ in height. For a picture 100 rows high, bands of
    // 40, 40 and 20 fit, while a third band of 30 is refused because 80 + 30 exceeds 100.
    if (band.width != state->width || !fits(band) || state->written + band.height > state->height)
        return std::unexpected(std::string("png: the band does not fit the picture"));
    State* s = state.get();
    for (int y = 0; y < band.height; ++y) {
        const std::uint8_t* pixels = band.bytes.data() + static_cast<std::size_t>(y) * band.bytesPerRow();
        for (int x = 0; x < band.width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels + static_cast<std::size_t>(x) * 4, 4);
            // The file has no alpha channel, and premultiplied colours equal the plain ones only
            // at full alpha. A pixel of 0xFF336699 is stored as 33 66 99.
            if (pixel >> 24 != 0xFF) return std::unexpected(std::string("png: the picture is not opaque"));
            png_byte* to = &s->row[static_cast<std::size_t>(x) * 3];
            to[0] = static_cast<png_byte>(pixel >> 16);
            to[1] = static_cast<png_byte>(pixel >> 8);
            to[2] = static_cast<png_byte>(pixel);
        }
        if (!underErrorJump(s->png, [s] { png_write_row(s->png, s->row.data()); }))
            return std::unexpected("cannot write " + s->file.string());
        ++s->written;
    }
    return {};
}

std::expected<void, std::string> BandWriter::finish() {
    if (!state || state->done) return std::unexpected(std::string("png: no picture begun"));
    State* s = state.get();
    // libpng needs every row that the header promised before the picture can be ended.
    if (s->written != s->height) return std::unexpected(std::string("png: rows are missing"));
    if (!underErrorJump(s->png, [s] { png_write_end(s->png, s->info); }))
        return std::unexpected("cannot write " + s->file.string());
    // `fclose` writes the last buffered bytes, so its result decides whether the file is complete.
    // The pointer is cleared even on failure, because the stream is gone either way and the
    // destructor must not close it again.
    const bool closed = std::fclose(s->out) == 0;
    s->out = nullptr;
    if (!closed) return std::unexpected("cannot write " + s->file.string());
    std::error_code error;
    std::filesystem::rename(s->temporary, s->file, error);
    if (error) return std::unexpected("cannot write " + s->file.string() + ": " + error.message());
    s->done = true;
    return {};
}

} // namespace trelis::PNG
