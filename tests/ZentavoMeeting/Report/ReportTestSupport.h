/*
 * Builds PNG bytes in memory with cairo or libpng, and gives tests a scratch directory plus
 * command-line tools that read a PDF back. PDF bytes go into a TempFolder through writePdf, and
 * the path it returns goes to pageCount or pdfText, which start pdfinfo or pdftotext in a shell
 * and use what they print. The folder must outlive those calls, because its destructor deletes the
 * file with it. The picture builders need no folder: they return the encoded bytes directly.
 */
#pragma once

// Folders, pictures and PDF tools for the report tests.

#include <cairo.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::meeting::testing {

// Owns one directory from construction to destruction. Copying is deleted because two owners would
// each remove the same directory, the first one while the other still uses it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place to make a unique name, so the pattern
        // has to be a writable string that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "zentavo-report-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload reports a filesystem failure through `error` instead of
        // throwing; an exception leaving a destructor would end the whole test program.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Creates missing parent folders first, so a path in a new subfolder works; a file already at
// `path` is replaced.
inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PNG of one colour.
inline std::vector<std::uint8_t> pngBytes(int width, int height, double red = 0.2, double green = 0.4, double blue = 0.8) {
    // RGB24 has no alpha, so the PNG comes out opaque.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo delivers the encoded file in pieces. `closure` is the address of `bytes`, and
            // appending the pieces in order gives the complete file.
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// A PNG written by libpng in any of its forms: `colorType` and `bitDepth` as PNG has them,
// `interlaced` for Adam7 rows. `sample(x, y, channel)` gives each stored sample (0 to 255,
// scaled to 16 bits when `bitDepth` is 16); a palette picture holds `palette` colours and its
// samples are indexes into it.
inline std::vector<std::uint8_t> pngOfForm(int width, int height, int colorType, int bitDepth, bool interlaced,
                                           const std::function<int(int, int, int)>& sample,
                                           const std::vector<png_color>& palette = {}) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside a later libpng call jumps back here with a nonzero result, so a failed
    // encoding gives an empty vector that a test can check for.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that come ahead of
    // the pixel data.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // The count follows from the colour type: 1 for grey or palette, 2 for grey with alpha, 3 for
    // RGB, 4 for RGBA.
    const int channels = png_get_channels(png, info);
    const int sampleBytes = bitDepth == 16 ? 2 : 1;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * channels * sampleBytes);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Rows lie back to back without padding: an 8-bit RGB picture 403 pixels wide takes 1209
        // bytes a row, so row 2 starts at byte 2418.
        std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * width * channels * sampleBytes;
        rows[static_cast<std::size_t>(y)] = row;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int value = sample(x, y, c);
                std::uint8_t* at = row + (static_cast<std::size_t>(x) * channels + c) * sampleBytes;
                // Repeating the byte multiplies the value by 257, so 255 becomes the full 65535
                // and 200 becomes 51400.
                if (bitDepth == 16) {
                    at[0] = static_cast<std::uint8_t>(value);  // 16-bit samples: the value in both bytes
                    at[1] = static_cast<std::uint8_t>(value);
                } else {
                    at[0] = static_cast<std::uint8_t>(value);
                }
            }
        }
    }
    // Given all row pointers at once, libpng makes the seven Adam7 passes itself; this is why the
    // whole picture is filled in before anything is written.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Standard output of a shell command.
inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty result can mean that the pipe did not open or that the command printed nothing; the
    // exit status is not reported.
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

inline std::filesystem::path writePdf(const TempFolder& folder, const std::vector<std::uint8_t>& bytes, const std::string& name = "report.pdf") {
    const auto path = folder.path() / name;
    writeBytes(path, bytes);
    return path;
}

// Gives -1 when the output has no "Pages:" label. Otherwise stoi skips the blanks after the six
// characters of the label and stops at the first character that is no digit.
inline int pageCount(const std::filesystem::path& pdf) {
    const std::string info = run("pdfinfo '" + pdf.string() + "'");
    const auto at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::stoi(info.substr(at + 6));
}

// The text of one page (1-based), or of the whole document for page 0, in reading order.
inline std::string pdfText(const std::filesystem::path& pdf, int page = 0) {
    // Page 2 becomes " -f 2 -l 2", first and last page being the same. The closing "-" of the
    // command sends the text to standard output, where run() collects it.
    std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run("pdftotext -layout" + range + " '" + pdf.string() + "' -");
}

}  // namespace zentavo::meeting::testing
