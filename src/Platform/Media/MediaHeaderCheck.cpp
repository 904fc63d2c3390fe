#include "Platform/Media/MediaHeaderCheck.h"

#include "Platform/Media/MediaError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace zentavo::platform {
namespace {

// Nesting deeper than any real file uses, and a bound on the headers read, so a file of
// millions of empty boxes costs little too.
constexpr int maximumDepth = 12;
constexpr std::int64_t maximumBoxes = 200'000;

class Walker {
public:
    Walker(int fd, std::string name, std::int64_t fileSize, std::int64_t maximumEntries)
        : fd_(fd), name_(std::move(name)), fileSize_(fileSize), maximum_(maximumEntries) {}

    // The boxes in [begin, end); false when the bytes are not a box structure at all.
    bool walk(std::int64_t begin, std::int64_t end, int depth) {
        std::int64_t at = begin;
        while (at + 8 <= end) {
            if (++boxes_ > maximumBoxes) refuse("has too many boxes");
            std::array<std::uint8_t, 16> header{};
            if (!readAt(at, header.data(), 8)) return false;
            std::int64_t size = be32(header.data());
            const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
            std::int64_t headerSize = 8;
            if (size == 1) {
                if (!readAt(at + 8, header.data() + 8, 8)) return false;
                const std::uint64_t large = be64(header.data() + 8);
                if (large > static_cast<std::uint64_t>(end - at)) return false;
                size = static_cast<std::int64_t>(large);
                headerSize = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < headerSize || size > end - at) return false;
            visit(type, at + headerSize, at + size, depth);
            at += size;
        }
        return true;
    }

private:
    void visit(std::string_view type, std::int64_t begin, std::int64_t end, int depth) {
        static constexpr std::array<std::string_view, 11> containers = {"moov", "trak", "mdia", "minf", "stbl", "edts",
                                                                        "moof", "traf", "mvex", "dinf", "udta"};
        for (std::string_view container : containers) {
            if (type == container) {
                if (depth < maximumDepth) walk(begin, end, depth + 1);
                return;
            }
        }
        const std::int64_t payload = end - begin;
        if (type == "hdlr") {
            // The track's kind, which comes before its sample tables.
            std::array<std::uint8_t, 4> kind{};
            if (payload >= 12 && readAt(begin + 8, kind.data(), kind.size())) {
                handler_.assign(reinterpret_cast<const char*>(kind.data()), kind.size());
            }
            return;
        }
        // Tables with a version/flags word, then an entry count, then entries of a fixed size.
        struct Table {
            std::string_view type;
            std::int64_t entrySize;
        };
        static constexpr std::array<Table, 7> tables = {
            Table{"stts", 8}, {"ctts", 8}, {"stsc", 12}, {"stco", 4}, {"co64", 8}, {"stss", 4}, {"stps", 4}};
        for (const Table& table : tables) {
            if (type != table.type) continue;
            const std::int64_t count = countAt(begin, 4, payload);
            if (count > maximum_ || count * table.entrySize > payload - 8) refuse("declares more table entries than it holds");
            return;
        }
        if (type == "stsz") {
            const std::int64_t sampleSize = countAt(begin, 4, payload);
            const std::int64_t count = countAt(begin, 8, payload);
            if (sampleSize == 0) {
                if (count > maximum_ || count * 4 > payload - 12) refuse("declares more samples than it holds");
            } else if (count > fileSize_ / sampleSize || (count > maximum_ && handler_ != "soun")) {
                // Samples of one fixed size must fit in the file's bytes. Uncompressed sound
                // legitimately has millions of them, which FFmpeg indexes by chunk, not by sample.
                refuse("declares more samples than it holds");
            }
        } else if (type == "stz2") {
            std::uint8_t fieldSize = 0;
            if (payload < 12 || !readAt(begin + 7, &fieldSize, 1)) refuse("has a damaged sample table");
            const std::int64_t count = countAt(begin, 8, payload);
            if (count > maximum_ || count * fieldSize > (payload - 12) * 8) refuse("declares more samples than it holds");
        } else if (type == "trun") {
            // Fragment runs add up: a track's index holds every run's samples.
            fragmentSamples_ += countAt(begin, 4, payload);
            if (fragmentSamples_ > maximum_) refuse("declares more samples than can be indexed");
        }
    }

    std::int64_t countAt(std::int64_t begin, std::int64_t offset, std::int64_t payload) {
        std::array<std::uint8_t, 4> bytes{};
        if (payload < offset + 4 || !readAt(begin + offset, bytes.data(), 4)) refuse("has a damaged sample table");
        return be32(bytes.data());
    }

    bool readAt(std::int64_t offset, std::uint8_t* into, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    [[noreturn]] void refuse(const std::string& why) const {
        throw MediaError(MediaError::Category::invalidInput, name_ + " " + why + " and cannot be read.");
    }

    static std::int64_t be32(const std::uint8_t* p) {
        return (std::int64_t{p[0]} << 24) | (std::int64_t{p[1]} << 16) | (std::int64_t{p[2]} << 8) | std::int64_t{p[3]};
    }
    static std::uint64_t be64(const std::uint8_t* p) {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
        return value;
    }

    int fd_;
    std::string name_;
    std::int64_t fileSize_;
    std::int64_t maximum_;
    std::int64_t boxes_ = 0;
    std::int64_t fragmentSamples_ = 0;
    std::string handler_;
};

bool looksLikeIsoMedia(int fd) {
    std::array<char, 8> header{};
    if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return false;
    const std::string_view type(header.data() + 4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "skip" || type == "wide" ||
           type == "styp" || type == "pnot";
}

}  // namespace

void checkSampleTables(int fd, const std::string& name, std::int64_t maximumEntries) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !looksLikeIsoMedia(fd)) return;
    Walker walker(fd, name, static_cast<std::int64_t>(status.st_size), maximumEntries);
    walker.walk(0, static_cast<std::int64_t>(status.st_size), 0);
}

std::string pictureTooLargeText(const std::string& name, std::int64_t width, std::int64_t height,
                                std::int64_t maximumPixels) {
    return name + " has a picture of " + std::to_string(width) + "×" + std::to_string(height) + " pixels, more than the " +
           std::to_string(maximumPixels) + " pixels it may have here.";
}

void checkPictureHeader(int fd, const std::string& name, std::int64_t maximumPixels) {
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<std::uint8_t, 24> header{};
    if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return;
    if (std::memcmp(header.data(), signature.data(), signature.size()) != 0 || std::memcmp(header.data() + 12, "IHDR", 4) != 0) {
        return;
    }
    const auto be32 = [&](std::size_t at) {
        return (std::int64_t{header[at]} << 24) | (std::int64_t{header[at + 1]} << 16) | (std::int64_t{header[at + 2]} << 8) |
               std::int64_t{header[at + 3]};
    };
    const std::int64_t width = be32(16);
    const std::int64_t height = be32(20);
    if (width * height > maximumPixels) {
        throw MediaError(MediaError::Category::invalidInput, pictureTooLargeText(name, width, height, maximumPixels));
    }
}

}  // namespace zentavo::platform
