#include "Platform/Media/MediaHeaderCheck.h"

#include "Platform/Media/MediaError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::platform {
namespace {

// Nesting deeper than any real file uses, and a bound on the headers read, so a file of
// millions of empty boxes costs little too.
constexpr int maximumDepth = 12;
constexpr std::int64_t maximumBoxes = 200'000;
// Longer than any recording, and short enough that no reader's sum of such durations in its
// own units (microseconds, a track's ticks) can overflow: a declaration beyond it is damage,
// which FFmpeg would read as a length of zero or none.
constexpr long double maximumDeclaredSeconds = 10.0L * 365 * 24 * 3600;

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
        if (type == "mvhd" || type == "mdhd" || type == "tkhd" || type == "elst") {
            checkDurations(type, begin, payload);
            return;
        }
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

    // The movie's and each track's declared lengths: a header's duration in its time scale
    // (a track header's and an edit list's in the movie's), an edit list's edits summed.
    // All ones is "unknown" (a fragmented file's), as readers take it.
    void checkDurations(std::string_view type, std::int64_t begin, std::int64_t payload) {
        std::uint8_t version = 0;
        if (payload < 4 || !readAt(begin, &version, 1)) refuse("has a damaged header");
        const bool wide = version == 1;
        const int width = wide ? 8 : 4;
        const auto field = [&](std::int64_t offset) -> std::uint64_t {
            std::array<std::uint8_t, 8> bytes{};
            if (payload < offset + width || !readAt(begin + offset, bytes.data(), static_cast<std::size_t>(width))) {
                refuse("has a damaged header");
            }
            return wide ? be64(bytes.data()) : static_cast<std::uint64_t>(be32(bytes.data()));
        };
        const std::uint64_t unknown = wide ? ~std::uint64_t{0} : 0xFFFFFFFFULL;
        const auto check = [&](long double ticks, std::uint64_t timescale) {
            if (timescale != 0 && ticks / static_cast<long double>(timescale) > maximumDeclaredSeconds) {
                refuse("declares an impossible duration");
            }
        };
        if (type == "mvhd" || type == "mdhd") {
            // Version, flags, creation and modification times, then the time scale (4 bytes).
            const std::int64_t scaleAt = wide ? 20 : 12;
            std::array<std::uint8_t, 4> scale{};
            if (payload < scaleAt + 4 || !readAt(begin + scaleAt, scale.data(), 4)) refuse("has a damaged header");
            const auto timescale = static_cast<std::uint64_t>(be32(scale.data()));
            if (type == "mvhd") movieTimescale_ = timescale;
            const std::uint64_t duration = field(scaleAt + 4);
            if (duration != unknown) check(static_cast<long double>(duration), timescale);
        } else if (type == "tkhd") {
            // Version, flags, creation and modification times, track ID, a reserved word.
            const std::uint64_t duration = field(wide ? 28 : 20);
            if (duration != unknown) check(static_cast<long double>(duration), movieTimescale_);
        } else {
            const std::int64_t count = countAt(begin, 4, payload);
            const std::int64_t entrySize = wide ? 20 : 12;
            if (count > maximum_ || count * entrySize > payload - 8) refuse("declares more edits than it holds");
            long double total = 0;
            std::vector<std::uint8_t> chunk;
            constexpr std::int64_t entriesPerRead = 4096;
            for (std::int64_t first = 0; first < count; first += entriesPerRead) {
                const std::int64_t entries = std::min(entriesPerRead, count - first);
                chunk.resize(static_cast<std::size_t>(entries * entrySize));
                if (!readAt(begin + 8 + first * entrySize, chunk.data(), chunk.size())) refuse("has a damaged edit list");
                for (std::int64_t i = 0; i < entries; ++i) {
                    const std::uint8_t* entry = chunk.data() + i * entrySize;
                    const std::uint64_t duration = wide ? be64(entry) : static_cast<std::uint64_t>(be32(entry));
                    if (duration != unknown) total += static_cast<long double>(duration);
                }
                check(total, movieTimescale_);
            }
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
    std::uint64_t movieTimescale_ = 0;  // none declared yet: track lengths go unchecked
};

bool looksLikeIsoMedia(int fd) {
    std::array<char, 8> header{};
    if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return false;
    const std::string_view type(header.data() + 4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "skip" || type == "wide" ||
           type == "styp" || type == "pnot";
}

// Reads a file forward through a window of its bytes, so a walk over millions of small
// elements costs a read per window, not per element.
class WindowedFile {
public:
    WindowedFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    // Bytes already in memory: one window holding them all, never read again.
    WindowedFile(const std::uint8_t* data, std::size_t size)
        : fd_(-1), size_(static_cast<std::int64_t>(size)), window_(data, data + size), start_(0) {}

    [[nodiscard]] std::int64_t size() const { return size_; }

    bool byteAt(std::int64_t at, std::uint8_t& into) {
        if (at < 0 || at >= size_) return false;
        if (start_ < 0 || at < start_ || at >= start_ + static_cast<std::int64_t>(window_.size())) {
            if (fd_ < 0) return false;
            window_.resize(windowSize);
            const ssize_t got = ::pread(fd_, window_.data(), windowSize, static_cast<off_t>(at));
            if (got <= 0) {
                window_.clear();
                start_ = -1;
                return false;
            }
            window_.resize(static_cast<std::size_t>(got));
            start_ = at;
        }
        into = window_[static_cast<std::size_t>(at - start_)];
        return true;
    }

    // Where the next `value` lies at or after `at`; the file's size when nowhere.
    std::int64_t next(std::int64_t at, std::uint8_t value) {
        std::uint8_t ignored = 0;
        while (byteAt(at, ignored)) {
            const auto offset = static_cast<std::size_t>(at - start_);
            const void* found = std::memchr(window_.data() + offset, value, window_.size() - offset);
            if (found != nullptr) return start_ + (static_cast<const std::uint8_t*>(found) - window_.data());
            at = start_ + static_cast<std::int64_t>(window_.size());
        }
        return size_;
    }

private:
    static constexpr std::size_t windowSize = 64 * 1024;
    int fd_;
    std::int64_t size_;
    std::vector<std::uint8_t> window_;
    std::int64_t start_ = -1;
};

// One element of an EBML (Matroska, WebM) file: its ID with the length marker kept, as the
// format writes IDs, and its payload; an unknown size reaches to the end of what holds it.
struct EbmlElement {
    std::uint32_t id = 0;
    std::int64_t begin = 0;  // of the payload
    std::optional<std::int64_t> size;
};

std::optional<EbmlElement> ebmlElementAt(WindowedFile& file, std::int64_t at) {
    const auto number = [&](std::int64_t& position, int maximumLength, bool keepMarker,
                            bool& allOnes) -> std::optional<std::uint64_t> {
        std::uint8_t first = 0;
        if (!file.byteAt(position, first) || first == 0) return std::nullopt;
        int length = 1;
        while ((first & (0x80 >> (length - 1))) == 0) ++length;
        if (length > maximumLength) return std::nullopt;
        std::uint64_t value = keepMarker ? first : (first & (0xFF >> length));
        allOnes = value == (0xFFULL >> length);
        for (int i = 1; i < length; ++i) {
            std::uint8_t next = 0;
            if (!file.byteAt(position + i, next)) return std::nullopt;
            value = (value << 8) | next;
            allOnes = allOnes && next == 0xFF;
        }
        position += length;
        return value;
    };
    EbmlElement element;
    std::int64_t position = at;
    bool ignored = false;
    const auto id = number(position, 4, true, ignored);
    if (!id) return std::nullopt;
    bool unknown = false;
    const auto size = number(position, 8, false, unknown);
    if (!size) return std::nullopt;
    element.id = static_cast<std::uint32_t>(*id);
    element.begin = position;
    if (!unknown) {
        if (*size > static_cast<std::uint64_t>(file.size() - position)) return std::nullopt;
        element.size = static_cast<std::int64_t>(*size);
    }
    return element;
}

// A Matroska file's cue points become index entries before any frame is read, one per cue
// point and per track position in it; a file may declare millions of them in a few bytes each.
// Counts those of every Cues element the segment holds or its seek heads point at.
void checkMatroskaCues(int fd, const std::string& name, std::int64_t fileSize, std::int64_t maximumEntries) {
    constexpr std::uint32_t ebmlHeader = 0x1A45DFA3, segment = 0x18538067, seekHead = 0x114D9B74, seek = 0x4DBB,
                            seekID = 0x53AB, seekPosition = 0x53AC, cues = 0x1C53BB6B, cuePoint = 0xBB,
                            cueTrackPositions = 0xB7;
    constexpr int maximumTopLevel = 100'000;
    WindowedFile file(fd, fileSize);
    const auto header = ebmlElementAt(file, 0);
    if (!header || header->id != ebmlHeader || !header->size) return;
    const auto body = ebmlElementAt(file, header->begin + *header->size);
    if (!body || body->id != segment) return;
    const std::int64_t segmentEnd = body->size ? body->begin + *body->size : fileSize;
    const auto endOf = [&](const EbmlElement& element, std::int64_t outer) {
        return element.size ? element.begin + *element.size : outer;
    };
    const auto unsignedValue = [&](const EbmlElement& element) {
        std::uint64_t value = 0;
        for (std::int64_t i = 0; i < std::min<std::int64_t>(element.size.value_or(0), 8); ++i) {
            std::uint8_t next = 0;
            if (!file.byteAt(element.begin + i, next)) break;
            value = (value << 8) | next;
        }
        return value;
    };
    // Calls `visit` for each child of [begin, end) until it returns false or the children end.
    const auto children = [&](std::int64_t begin, std::int64_t end, auto&& visit) {
        for (std::int64_t at = begin; at < end;) {
            const auto child = ebmlElementAt(file, at);
            if (!child || !visit(*child)) return;
            if (!child->size) return;
            at = child->begin + *child->size;
        }
    };

    std::vector<std::pair<std::int64_t, std::int64_t>> cuesAt;  // payloads
    // Each seek entry's target is read where it lies, away from the seek head: a target is
    // looked at once, and no more targets than FFmpeg keeps track of (it follows at most 255
    // top-level elements from its seek heads, and ignores the rest), so a seek head of a
    // million entries costs a walk over its bytes and no more.
    constexpr std::size_t maximumSeekTargets = 1024;
    std::set<std::int64_t> seekTargets;
    // FFmpeg, meeting bytes that are no element, looks for the next top-level ID and goes on
    // from there, so a damaged file's Cues are found the same way here. Past a budget of bytes
    // searched, what FFmpeg could index is bounded by the bytes it reads as much as here.
    std::int64_t searchBudget = 256LL << 20;
    constexpr std::array<std::uint32_t, 8> topLevelIDs = {seekHead, cues, 0x1549A966, 0x1654AE6B, 0x1F43B675,
                                                          0x1043A770, 0x1254C367, 0x1941A469};
    const auto resync = [&](std::int64_t from) -> std::optional<std::int64_t> {
        std::uint32_t window = 0;
        for (std::int64_t at = from; at < segmentEnd && searchBudget-- > 0; ++at) {
            std::uint8_t next = 0;
            if (!file.byteAt(at, next)) return std::nullopt;
            window = (window << 8) | next;
            if (at - from >= 3 && std::find(topLevelIDs.begin(), topLevelIDs.end(), window) != topLevelIDs.end()) {
                return at - 3;
            }
        }
        return std::nullopt;
    };
    std::int64_t at = body->begin;
    for (int topLevel = 0; topLevel < maximumTopLevel && at < segmentEnd; ++topLevel) {
        const auto element = ebmlElementAt(file, at);
        if (!element || std::find(topLevelIDs.begin(), topLevelIDs.end(), element->id) == topLevelIDs.end()) {
            const auto found = resync(at + 1);
            if (!found) break;
            at = *found;
            continue;
        }
        if (element->id == cues) cuesAt.emplace_back(element->begin, endOf(*element, segmentEnd));
        if (element->id == seekHead) {
            children(element->begin, endOf(*element, segmentEnd), [&](const EbmlElement& entry) {
                if (entry.id != seek) return true;
                bool pointsAtCues = false;
                std::optional<std::uint64_t> position;
                children(entry.begin, endOf(entry, segmentEnd), [&](const EbmlElement& field) {
                    if (field.id == seekID) pointsAtCues = unsignedValue(field) == cues;
                    if (field.id == seekPosition) position = unsignedValue(field);
                    return true;
                });
                if (pointsAtCues && position && *position < static_cast<std::uint64_t>(fileSize) &&
                    seekTargets.size() < maximumSeekTargets &&
                    seekTargets.insert(static_cast<std::int64_t>(*position)).second) {
                    const auto target = ebmlElementAt(file, body->begin + static_cast<std::int64_t>(*position));
                    if (target && target->id == cues) cuesAt.emplace_back(target->begin, endOf(*target, segmentEnd));
                }
                return true;
            });
        }
        // An element of unknown size (a cluster written live) holds the rest; what follows it
        // is found as after damage.
        if (!element->size && element->id == cues) break;
        at = element->size ? element->begin + *element->size : element->begin;
        if (!element->size) {
            const auto found = resync(element->begin);
            if (!found) break;
            at = *found;
        }
    }
    std::sort(cuesAt.begin(), cuesAt.end());
    cuesAt.erase(std::unique(cuesAt.begin(), cuesAt.end()), cuesAt.end());

    std::int64_t entries = 0;
    // Cues that overlap are each walked in full, so thousands of them pointing into one region
    // would make this walk quadratic; past this many elements it costs more than any index it
    // could describe, and FFmpeg would read them all too.
    std::int64_t walkBudget = 4 * std::max<std::int64_t>(maximumEntries, 1);
    const auto withinBounds = [&] { return entries <= maximumEntries && walkBudget > 0; };
    for (const auto& [begin, end] : cuesAt) {
        children(begin, end, [&](const EbmlElement& point) {
            --walkBudget;
            if (point.id != cuePoint) return withinBounds();
            ++entries;
            children(point.begin, endOf(point, end), [&](const EbmlElement& position) {
                --walkBudget;
                if (position.id == cueTrackPositions) ++entries;
                return withinBounds();
            });
            return withinBounds();
        });
        if (!withinBounds()) {
            throw MediaError(MediaError::Category::invalidInput,
                             name + " declares more index entries than can be indexed and cannot be read.");
        }
    }
}

std::int64_t bigEndian32(const std::uint8_t* p) {
    return (std::int64_t{p[0]} << 24) | (std::int64_t{p[1]} << 16) | (std::int64_t{p[2]} << 8) | std::int64_t{p[3]};
}

// A Core Audio file of packets of varying size lists each packet's size in its packet table,
// and each becomes an index entry; the table's count is declared up front.
void checkCoreAudioPackets(int fd, const std::string& name, std::int64_t fileSize, std::int64_t maximumEntries) {
    std::array<std::uint8_t, 8> magic{};
    if (::pread(fd, magic.data(), magic.size(), 0) != 8 || std::memcmp(magic.data(), "caff", 4) != 0) return;
    bool variable = false;
    std::int64_t at = 8;
    for (int chunk = 0; chunk < 10'000 && at + 12 <= fileSize; ++chunk) {
        std::array<std::uint8_t, 44> header{};
        const ssize_t got = ::pread(fd, header.data(), header.size(), at);
        if (got < 12) return;
        const std::uint64_t size = (static_cast<std::uint64_t>(bigEndian32(header.data() + 4)) << 32) |
                                   static_cast<std::uint64_t>(bigEndian32(header.data() + 8));
        if (std::memcmp(header.data(), "desc", 4) == 0 && got >= 44) {
            // Bytes and frames per packet, zero when they vary from packet to packet.
            variable = bigEndian32(header.data() + 12 + 16) == 0 || bigEndian32(header.data() + 12 + 20) == 0;
        }
        if (std::memcmp(header.data(), "pakt", 4) == 0 && got >= 20) {
            const std::uint64_t packets = (static_cast<std::uint64_t>(bigEndian32(header.data() + 12)) << 32) |
                                          static_cast<std::uint64_t>(bigEndian32(header.data() + 16));
            if (variable && packets > static_cast<std::uint64_t>(maximumEntries)) {
                throw MediaError(MediaError::Category::invalidInput,
                                 name + " declares more index entries than can be indexed and cannot be read.");
            }
        }
        if (size > static_cast<std::uint64_t>(fileSize - at - 12)) return;
        at += 12 + static_cast<std::int64_t>(size);
    }
}

}  // namespace

void checkSampleTables(int fd, const std::string& name, std::int64_t maximumEntries) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    const auto fileSize = static_cast<std::int64_t>(status.st_size);
    if (looksLikeIsoMedia(fd)) {
        Walker walker(fd, name, fileSize, maximumEntries);
        walker.walk(0, fileSize, 0);
        return;
    }
    checkMatroskaCues(fd, name, fileSize, maximumEntries);
    checkCoreAudioPackets(fd, name, fileSize, maximumEntries);
}

std::string pictureTooLargeText(const std::string& name, std::int64_t width, std::int64_t height,
                                std::int64_t maximumPixels) {
    return name + " has a picture of " + std::to_string(width) + "×" + std::to_string(height) + " pixels, more than the " +
           std::to_string(maximumPixels) + " pixels it may have here.";
}

namespace {

// The first bytes of a picture, as far as it has them.
std::vector<std::uint8_t> headOf(WindowedFile& file, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t value = 0; bytes.size() < count && file.byteAt(static_cast<std::int64_t>(bytes.size()), value);) {
        bytes.push_back(value);
    }
    return bytes;
}

std::int64_t be16(const std::uint8_t* p) { return (std::int64_t{p[0]} << 8) | p[1]; }
std::int64_t le16(const std::uint8_t* p) { return (std::int64_t{p[1]} << 8) | p[0]; }
std::int64_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::int64_t le32(const std::uint8_t* p) { return (le16(p + 2) << 16) | le16(p); }
std::int64_t le24(const std::uint8_t* p) { return (std::int64_t{p[2]} << 16) | le16(p); }

bool startsWith(const std::vector<std::uint8_t>& bytes, std::string_view text, std::size_t at = 0) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::int64_t fileSizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

// A JPEG (or JPEG-LS) declares its size in a frame header before its first scan: the first of
// the codings the decoder takes (baseline, extended, progressive, lossless, JPEG-LS). The decoder
// goes from marker to marker by what each marker's handler reads: the segments it parses
// (tables, restart interval, application data, comments, JPEG-LS parameters) by their lengths,
// and past every other marker (the frame headers of codings it does not take among them, whose
// sizes it never looks at) by searching on for the next marker right after it, as it does
// through bytes between segments and through scans. So does this, one window of the file at a
// time, so what it costs is a read of the file at most.
std::optional<DeclaredPictureSize> jpegSize(WindowedFile& file) {
    const auto byte = [&](std::int64_t at) {
        std::uint8_t value = 0;
        return file.byteAt(at, value) ? std::optional<std::int64_t>(value) : std::nullopt;
    };
    std::int64_t at = 2;
    while (at + 4 <= file.size()) {
        const auto first = byte(at);
        const auto marker = byte(at + 1);
        if (!first || !marker) return std::nullopt;
        if (*first != 0xFF || *marker < 0xC0 || *marker == 0xFF) {
            at = file.next(at + 1, 0xFF);
            continue;
        }
        const bool frame = *marker <= 0xC3 || *marker == 0xF7;
        if (frame) {
            std::array<std::int64_t, 4> size{};
            for (std::size_t i = 0; i < size.size(); ++i) {
                const auto value = byte(at + 5 + static_cast<std::int64_t>(i));
                if (!value) return std::nullopt;
                size[i] = *value;
            }
            return DeclaredPictureSize{(size[2] << 8) | size[3], (size[0] << 8) | size[1]};
        }
        const bool parsed = *marker == 0xC4 || *marker == 0xDB || *marker == 0xDD || (*marker >= 0xE0 && *marker <= 0xEF) ||
                            *marker == 0xF8 || *marker == 0xFE;
        if (!parsed) {
            at += 2;
            continue;
        }
        const auto high = byte(at + 2);
        const auto low = byte(at + 3);
        if (!high || !low) return std::nullopt;
        const std::int64_t length = (*high << 8) | *low;
        at += length >= 2 && at + 2 + length <= file.size() ? 2 + length : 4;
    }
    return std::nullopt;
}

// The size of the first of a WebP's `VP8X`, `VP8L` and `VP8 ` chunks, found as the decoder goes
// from chunk to chunk: by their sizes, in whatever order they come.
std::optional<DeclaredPictureSize> webpSize(WindowedFile& file) {
    std::array<std::uint8_t, 18> chunk{};
    const auto read = [&](std::int64_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!file.byteAt(at + static_cast<std::int64_t>(i), chunk[i])) return false;
        }
        return true;
    };
    std::int64_t at = 12;
    while (file.size() - at > 8) {
        if (!read(at, 8)) return std::nullopt;
        const std::int64_t declared = le32(chunk.data() + 4);
        if (declared == 0xFFFFFFFF) return std::nullopt;
        const std::int64_t length = declared + (declared & 1);
        if (file.size() - at - 8 < length) return std::nullopt;
        const std::uint8_t* payload = chunk.data() + 8;
        if (std::memcmp(chunk.data(), "VP8X", 4) == 0) {
            if (!read(at, 18)) return std::nullopt;
            return DeclaredPictureSize{le24(payload + 4) + 1, le24(payload + 7) + 1};
        }
        if (std::memcmp(chunk.data(), "VP8L", 4) == 0) {
            if (!read(at, 13)) return std::nullopt;
            const std::int64_t bits = le32(payload + 1);
            return DeclaredPictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
        if (std::memcmp(chunk.data(), "VP8 ", 4) == 0) {
            if (!read(at, 18)) return std::nullopt;
            return DeclaredPictureSize{le16(payload + 6) & 0x3FFF, le16(payload + 8) & 0x3FFF};
        }
        at += 8 + length;
    }
    return std::nullopt;
}

// The first image's width and length from a TIFF's first directory.
std::optional<DeclaredPictureSize> tiffSize(WindowedFile& file, const std::vector<std::uint8_t>& head) {
    const bool little = head[0] == 'I';
    const auto u16 = [&](const std::uint8_t* p) { return little ? le16(p) : be16(p); };
    const auto u32 = [&](const std::uint8_t* p) { return little ? le32(p) : be32(p); };
    const auto read = [&](std::int64_t at, std::uint8_t* into, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!file.byteAt(at + static_cast<std::int64_t>(i), into[i])) return false;
        }
        return true;
    };
    const std::int64_t directory = u32(head.data() + 4);
    std::array<std::uint8_t, 2> countBytes{};
    if (!read(directory, countBytes.data(), 2)) return std::nullopt;
    const std::int64_t count = u16(countBytes.data());
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 12);
    if (!read(directory + 2, entries.data(), entries.size())) return std::nullopt;
    DeclaredPictureSize size;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + i * 12;
        const std::int64_t tag = u16(entry);
        const std::int64_t type = u16(entry + 2);
        const std::int64_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        if (tag == 256) size.width = value;
        if (tag == 257) size.height = value;
    }
    return size;
}

std::optional<DeclaredPictureSize> declaredSizeOf(WindowedFile& file) {
    const std::vector<std::uint8_t> head = headOf(file, 32);
    if (head.size() < 12) return std::nullopt;
    static constexpr std::array<std::uint8_t, 8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 24 && std::memcmp(head.data(), png.data(), png.size()) == 0 && startsWith(head, "IHDR", 12)) {
        return DeclaredPictureSize{be32(head.data() + 16), be32(head.data() + 20)};
    }
    if (head[0] == 0xFF && head[1] == 0xD8) return jpegSize(file);
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return webpSize(file);
    if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return DeclaredPictureSize{le16(head.data() + 6), le16(head.data() + 8)};
    if (startsWith(head, "qoif")) return DeclaredPictureSize{be32(head.data() + 4), be32(head.data() + 8)};
    if (startsWith(head, "BM") && head.size() >= 26) {
        if (le32(head.data() + 14) == 12) return DeclaredPictureSize{le16(head.data() + 18), le16(head.data() + 20)};
        // A negative height stores the rows top down; its size is the same.
        const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(le32(head.data() + 22)));
        return DeclaredPictureSize{le32(head.data() + 18), std::abs(static_cast<std::int64_t>(height))};
    }
    if (startsWith(head, std::string_view("II*\0", 4)) || startsWith(head, std::string_view("MM\0*", 4))) return tiffSize(file, head);
    return std::nullopt;
}

}  // namespace

std::optional<DeclaredPictureSize> declaredPictureSize(int fd) {
    WindowedFile file(fd, fileSizeOf(fd));
    return declaredSizeOf(file);
}

std::optional<DeclaredPictureSize> declaredPictureSize(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    WindowedFile bytes(data, size);
    return declaredSizeOf(bytes);
}

void checkPictureHeader(int fd, const std::string& name, std::int64_t maximumPixels) {
    const std::optional<DeclaredPictureSize> size = declaredPictureSize(fd);
    if (!size || size->width <= 0 || size->height <= 0) return;
    if (size->height > maximumPixels / size->width) {
        throw MediaError(MediaError::Category::invalidInput, pictureTooLargeText(name, size->width, size->height, maximumPixels));
    }
}

}  // namespace zentavo::platform
