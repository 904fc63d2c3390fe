#include "Foundation/Json/Json.h"

#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Json/NumberLiterals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/Error.h"

namespace zentavo::json {
namespace {

// Appends `text` as a JSON string. Bytes that are not UTF-8 become U+FFFD, so the output is
// always valid JSON.
void writeString(std::string& out, std::string_view text, bool escapeSlashes) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += escapeSlashes ? "\\/" : "/"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        char buffer[8];
                        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                        out += buffer;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // Length and lowest scalar of the sequence that starts here; overlong forms,
        // surrogates and values above U+10FFFF are refused.
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        std::uint32_t minimum = 0;
        if (c >= 0xC2 && c <= 0xDF) { length = 2; scalar = c & 0x1F; minimum = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { length = 3; scalar = c & 0x0F; minimum = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { length = 4; scalar = c & 0x07; minimum = 0x10000; }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        if (valid && (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))) {
            valid = false;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

void newline(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const Value& value, const EncodingOptions& options, int depth) {
    switch (value.type()) {
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Value::value_t::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                throw EncodingError({}, "Unable to encode Double." + std::string(std::isnan(number) ? "nan" : number < 0 ? "-inf" : "inf") +
                                            " directly in JSON.");
            }
            out += jsonNumberText(number);
            return;
        }
        case Value::value_t::string:
            writeString(out, value.get_ref<const std::string&>(), options.escapeSlashes);
            return;
        case Value::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const Value& element : value) {
                if (!first) out += ',';
                first = false;
                if (options.prettyPrinted) newline(out, depth + 1);
                writeValue(out, element, options, depth + 1);
            }
            if (options.prettyPrinted) newline(out, depth);
            out += ']';
            return;
        }
        case Value::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            std::vector<const std::pair<const std::string, Value>*> members;
            members.reserve(value.size());
            for (const auto& member : value.get_ref<const Value::object_t&>()) members.push_back(&member);
            if (options.sortedKeys) {
                std::sort(members.begin(), members.end(),
                          [](const auto* a, const auto* b) { return a->first < b->first; });
            }
            out += '{';
            bool first = true;
            for (const auto* member : members) {
                if (!first) out += ',';
                first = false;
                if (options.prettyPrinted) newline(out, depth + 1);
                writeString(out, member->first, options.escapeSlashes);
                out += options.prettyPrinted ? " : " : ":";
                writeValue(out, member->second, options, depth + 1);
            }
            if (options.prettyPrinted) newline(out, depth);
            out += '}';
            return;
        }
        case Value::value_t::binary:
        case Value::value_t::discarded: break;
    }
    throw EncodingError({}, "Unable to encode a value of this kind in JSON.");
}

// Deeper documents are refused before parsing, so no reader or writer recursion can exhaust
// the stack on hostile input. The original's reader has the same limit.
constexpr std::size_t kMaximumNesting = 512;

[[noreturn]] void tooLarge(std::string_view text, std::size_t offset, const std::string& what) {
    throw DecodingError(std::string(tooLargeToRead) + what + ".", textPosition(text, offset));
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isJsonDelimiter(char c) {
    return isJsonSpace(c) || c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}';
}

// What the parsed tree spends on each piece of the text, on the library's layout with this
// standard library and allocator, as measured (bench_JsonCoding, treeCost): a value is 16 bytes
// in its array, an object member its 32-byte key string beside its value, an object, an array
// or a string value one more allocation of 48 bytes (a container 16 more for the block of its
// entries), a key or string beyond 15 bytes its text (a string value's twice: a reader keeps a
// copy of the strings it reads). Containers hold no room to grow: each is given its size before
// it is filled (see ContainerSizes, 4 bytes a container while the tree is built).
constexpr std::size_t kArraySlotBytes = 16;    // a value in an array (or the root)
constexpr std::size_t kMemberSlotBytes = 48;   // a key and its value in an object
constexpr std::size_t kContainerBytes = 64;    // an object's or an array's allocation and its entries' block
constexpr std::size_t kStringBytes = 48;       // the heap part of a string value
constexpr std::size_t kShortStringBytes = 15;  // kept inside the string object itself

std::size_t heapTextBytes(std::size_t length) { return length > kShortStringBytes ? length + 24 : 0; }

std::string describeBytes(std::size_t bytes) {
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

// The entries of every container (elements of an array, members of an object) by the order the
// containers open, which the parser's events follow: each is given its size before it is
// filled, so no container holds the room that growing by doubling leaves (up to twice its
// entries, three times while it moves) and no freed block of a smaller size is left behind.
using ContainerSizes = std::vector<std::uint32_t>;

// How much text the shape check passes over between two looks at the stop token: a
// millisecond or so.
constexpr std::size_t kBytesBetweenStopChecks = std::size_t{1} << 20;

// Measures the text against the bounds and the nesting limit in one pass over its bytes, so a
// refused document costs no more than that pass. Text that is not JSON passes when it breaks
// no bound; the parser refuses it. Every string and bare token (number or literal) counts as
// a value, keys included, and so does every bracket opened; each is charged what it will cost
// in the tree. Returns the size of every container, by the order they open. A triggered `stop`
// ends the pass within a megabyte or so of text with CancellationError.
ContainerSizes checkShape(std::string_view text, const DocumentBounds& bounds, const std::stop_token& stop) {
    struct Open {
        bool isObject;
        bool expectsKey;      // in an object: a string here is a member's key
        std::size_t number;   // its place in the order containers open
        std::size_t entries;  // seen directly in it so far
    };
    std::size_t values = 0;
    std::size_t treeBytes = 0;
    std::vector<Open> open;  // innermost last
    ContainerSizes sizes;
    const std::size_t size = text.size();
    std::size_t i = 0;
    const auto charge = [&](std::size_t at, std::size_t bytes) {
        treeBytes += bytes;
        if (treeBytes > bounds.maximumTreeBytes) {
            tooLarge(text, at, "values that would take more than " + describeBytes(bounds.maximumTreeBytes) + " of memory");
        }
    };
    // A value (not a key) starts at `at`: it takes a slot in its array, and in an object its
    // key's member was charged already.
    const auto countValue = [&](std::size_t at, std::size_t ownBytes) {
        if (++values > bounds.maximumValues) tooLarge(text, at, "more than " + std::to_string(bounds.maximumValues) + " values");
        const bool inArray = !open.empty() && !open.back().isObject;
        if (inArray) ++open.back().entries;
        charge(at, (open.empty() || inArray ? kArraySlotBytes : 0) + ownBytes);
    };
    std::size_t nextStopCheck = 0;
    while (i < size) {
        if (i >= nextStopCheck) {
            if (stop.stop_requested()) throw CancellationError();
            nextStopCheck = i + kBytesBetweenStopChecks;
        }
        const char c = text[i];
        if (c == '"') {
            const std::size_t at = i;
            const std::size_t begin = ++i;
            // A string is not followed past the longest one allowed.
            while (i < size && text[i] != '"' && i - begin <= bounds.maximumStringBytes) i += text[i] == '\\' ? 2 : 1;
            const std::size_t length = std::min(i, size) - begin;
            if (length > bounds.maximumStringBytes) {
                tooLarge(text, at, "a string longer than " + std::to_string(bounds.maximumStringBytes) + " bytes");
            }
            if (!open.empty() && open.back().isObject && open.back().expectsKey) {
                if (++values > bounds.maximumValues) tooLarge(text, at, "more than " + std::to_string(bounds.maximumValues) + " values");
                charge(at, kMemberSlotBytes + heapTextBytes(length));
                open.back().expectsKey = false;
                ++open.back().entries;
            } else {
                countValue(at, kStringBytes + 2 * heapTextBytes(length));
            }
            ++i;
        } else if (c == '[' || c == '{') {
            countValue(i, kContainerBytes);
            if (open.size() >= kMaximumNesting) {
                throw DecodingError("The given data was not valid JSON.", textPosition(text, i),
                                    "nested more than " + std::to_string(kMaximumNesting) + " levels deep");
            }
            open.push_back({c == '{', c == '{', sizes.size(), 0});
            sizes.push_back(0);
            ++i;
        } else if (c == ']' || c == '}') {
            if (!open.empty()) {
                sizes[open.back().number] = static_cast<std::uint32_t>(std::min<std::size_t>(open.back().entries, UINT32_MAX));
                open.pop_back();
            }
            ++i;
        } else if (c == ',') {
            if (!open.empty()) {
                Open& innermost = open.back();
                // An object of n members holds n - 1 commas.
                if (innermost.isObject) {
                    innermost.expectsKey = true;
                    if (innermost.entries >= bounds.maximumObjectMembers) {
                        tooLarge(text, i, "an object of more than " + std::to_string(bounds.maximumObjectMembers) + " members");
                    }
                }
            }
            ++i;
        } else if (isJsonDelimiter(c)) {
            ++i;
        } else {
            const std::size_t begin = i;
            countValue(begin, 0);
            while (i < size && !isJsonDelimiter(text[i])) ++i;
            if (i - begin > bounds.maximumNumberBytes) {
                tooLarge(text, begin, "a number longer than " + std::to_string(bounds.maximumNumberBytes) + " characters");
            }
        }
    }
    return sizes;
}

// How often the builder looks at the stop token: a few microseconds of parsing apart. A long
// string or key counts as one event for each `kBytesPerEvent` of its text, so that a run of
// long ones (each copied, and each key looked for among its object's others) is as short.
constexpr std::size_t kEventsBetweenStopChecks = 4096;
constexpr std::size_t kBytesPerEvent = 256;

// An object holding more members than this has its keys indexed while it is filled; a smaller
// one is searched from its first member, which costs less than an index until it grows.
constexpr std::size_t kMembersSearchedInOrder = 16;

// The members of an object being filled, by position, ordered by their keys' bytes. A key is
// looked for in a logarithmic number of comparisons, each no longer than the key: a search of
// every member before it would compare the whole of each (4,096 keys of 73 KB alike but for
// their end cost tens of seconds). Positions stay valid as the object's entries move.
class KeyIndex {
public:
    explicit KeyIndex(const Value::object_t& object) : members_(KeyOrder{&object}) {
        for (std::uint32_t at = 0; at < object.size(); ++at) members_.insert(at);
    }
    // The position of the member with `key`, if there is one.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view key) const {
        const auto it = members_.find(key);
        if (it == members_.end()) return std::nullopt;
        return *it;
    }
    void add(std::size_t position) { members_.insert(static_cast<std::uint32_t>(position)); }

private:
    struct KeyOrder {
        using is_transparent = void;
        const Value::object_t* object;
        [[nodiscard]] std::string_view key(std::uint32_t at) const { return (object->begin() + at)->first; }
        bool operator()(std::uint32_t a, std::uint32_t b) const { return key(a) < key(b); }
        bool operator()(std::uint32_t a, std::string_view b) const { return key(a) < b; }
        bool operator()(std::string_view a, std::uint32_t b) const { return a < key(b); }
    };
    std::set<std::uint32_t, KeyOrder> members_;
};

// Builds the document from the parser's events as the library's own reader does (a repeated
// key keeps its last value, in the place where the key first appeared), sizes each container
// before it is filled (what a repeated key or a damaged text leaves unused is given back once
// the container is complete), keeps the number texts in the order they were read when asked
// to, and ends the parse when `stop` is triggered. Strings and keys are copied from the
// parser's buffer, which holds room to grow that a moved string would keep.
class TreeBuilder {
public:
    TreeBuilder(Value& root, std::vector<std::string>* texts, const ContainerSizes& sizes, const std::stop_token& stop)
        : root_(root), texts_(texts), sizes_(sizes), stop_(stop) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Value::number_integer_t value) { return add(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return add(value); }
    bool number_float(Value::number_float_t value, const std::string& text) {
        if (texts_ != nullptr) texts_->push_back(text);
        return add(value);
    }
    bool string(std::string& value) { return add(std::as_const(value), value.size()); }
    bool binary(Value::binary_t&) { return false; }  // JSON text holds none
    bool start_object(std::size_t) { return open(Value::value_t::object); }
    bool key(std::string& value) {
        if (!tick(value.size())) return false;
        member_ = &memberFor(std::as_const(value));
        return true;
    }
    bool end_object() {
        open_.back()->get_ptr<Value::object_t*>()->shrink_to_fit();
        open_.pop_back();
        keyIndexes_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Value::value_t::array); }
    bool end_array() {
        open_.back()->get_ptr<Value::array_t*>()->shrink_to_fit();
        open_.pop_back();
        keyIndexes_.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        errorOffset_ = position > 0 ? position - 1 : 0;
        // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error …"
        const std::string_view what = error.what();
        const std::size_t column = what.find("column ");
        const std::size_t colon = column == std::string_view::npos ? column : what.find(": ", column);
        errorDetail_ = colon == std::string_view::npos ? std::string(what) : std::string(what.substr(colon + 2));
        return false;
    }

    [[nodiscard]] bool cancelled() const { return cancelled_; }
    [[nodiscard]] std::size_t errorOffset() const { return errorOffset_; }
    [[nodiscard]] const std::string& errorDetail() const { return errorDetail_; }

private:
    // Counts one event (more for `bytes` of text) and looks at the stop token every so often.
    bool tick(std::size_t bytes = 0) {
        events_ += 1 + bytes / kBytesPerEvent;
        if (events_ < kEventsBetweenStopChecks) return true;
        events_ = 0;
        if (!stop_.stop_requested()) return true;
        cancelled_ = true;
        return false;
    }

    template <class T>
    bool add(T&& value, std::size_t bytes = 0) {
        if (!tick(bytes)) return false;
        place(Value(std::forward<T>(value)));
        return true;
    }

    // The value slot of `key` in the innermost object: the slot of a repeated key, else a new
    // member's.
    Value& memberFor(const std::string& key) {
        auto& object = *open_.back()->get_ptr<Value::object_t*>();
        std::unique_ptr<KeyIndex>& index = keyIndexes_.back();
        if (!index && object.size() >= kMembersSearchedInOrder) index = std::make_unique<KeyIndex>(object);
        if (index) {
            if (const auto at = index->find(key)) return (object.begin() + static_cast<std::ptrdiff_t>(*at))->second;
            object.Container::emplace_back(key, nullptr);
            index->add(object.size() - 1);
            return object.back().second;
        }
        return object[key];
    }

    bool open(Value::value_t type) {
        if (!add(type)) return false;
        open_.push_back(last_);
        keyIndexes_.emplace_back();
        const std::size_t entries = opened_ < sizes_.size() ? sizes_[opened_] : 0;
        ++opened_;
        if (type == Value::value_t::object) {
            last_->get_ptr<Value::object_t*>()->reserve(entries);
        } else {
            last_->get_ptr<Value::array_t*>()->reserve(entries);
        }
        return true;
    }

    void place(Value&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            last_ = &root_;
        } else if (open_.back()->is_array()) {
            last_ = &open_.back()->emplace_back(std::move(value));
        } else {
            *member_ = std::move(value);
            last_ = member_;
        }
    }

    Value& root_;
    std::vector<std::string>* texts_;
    const ContainerSizes& sizes_;
    std::size_t opened_ = 0;  // containers opened so far
    const std::stop_token& stop_;
    std::vector<Value*> open_;  // the containers being filled, innermost last
    std::vector<std::unique_ptr<KeyIndex>> keyIndexes_;  // beside each of them: its keys, once indexed
    Value* member_ = nullptr;   // where the value of the key just read goes
    Value* last_ = nullptr;
    std::size_t events_ = 0;
    bool cancelled_ = false;
    std::size_t errorOffset_ = 0;
    std::string errorDetail_;
};

// Frees a tree from its leaves up. The library's own teardown moves the entries of each
// container it meets onto a stack of its own, which for a long array costs as much again as the
// array (more while that stack grows); this walk keeps only the path to where it is.
void dismantle(Value& root) {
    struct Frame {
        Value* container;
        std::size_t next;  // the first entry not yet looked at
    };
    const auto needsWalk = [](const Value& value) { return value.is_structured() && !value.empty(); };
    std::vector<Frame> path;
    if (needsWalk(root)) path.push_back({&root, 0});
    while (!path.empty()) {
        Frame& frame = path.back();
        Value* child = nullptr;
        if (auto* array = frame.container->get_ptr<Value::array_t*>()) {
            while (frame.next < array->size() && !needsWalk((*array)[frame.next])) ++frame.next;
            if (frame.next < array->size()) child = &(*array)[frame.next++];
        } else {
            auto* object = frame.container->get_ptr<Value::object_t*>();
            while (frame.next < object->size() && !needsWalk((object->begin() + frame.next)->second)) ++frame.next;
            if (frame.next < object->size()) child = &(object->begin() + frame.next++)->second;
        }
        if (child != nullptr) {
            path.push_back({child, 0});
            continue;
        }
        // Every entry is a leaf or an empty container now, which the library frees directly.
        if (auto* array = frame.container->get_ptr<Value::array_t*>()) {
            Value::array_t().swap(*array);
        } else {
            Value::object_t().swap(*frame.container->get_ptr<Value::object_t*>());
        }
        path.pop_back();
    }
}

// Dismantles a tree when it goes out of scope, before the library would tear it down.
struct DismantledOnExit {
    Value& tree;
    ~DismantledOnExit() { dismantle(tree); }
};

// Parses text that passed checkShape. Throws DecodingError for text that is not JSON and
// CancellationError when `stop` is triggered.
Value build(std::string_view text, const ContainerSizes& sizes, std::vector<std::string>* texts, const std::stop_token& stop) {
    Value root;
    TreeBuilder builder(root, texts, sizes, stop);
    if (!Value::sax_parse(text, &builder)) {
        dismantle(root);
        if (builder.cancelled()) throw CancellationError();
        throw DecodingError("The given data was not valid JSON.", textPosition(text, builder.errorOffset()), builder.errorDetail());
    }
    return root;
}

void collectFloats(const Value& value, std::vector<const Value*>& nodes) {
    if (value.is_number_float()) {
        nodes.push_back(&value);
    } else if (value.is_structured()) {
        for (const Value& child : value) collectFloats(child, nodes);
    }
}

}  // namespace

Value parseKeepingNumberLiterals(std::string_view text, NumberLiterals& literals, const DocumentBounds& bounds,
                                 const std::stop_token& stop) {
    const ContainerSizes sizes = checkShape(text, bounds, stop);
    std::vector<std::string> texts;
    Value root = build(text, sizes, &texts, stop);
    std::vector<const Value*> nodes;
    collectFloats(root, nodes);
    // A repeated key replaces an earlier value and can shift the texts against the nodes;
    // unless every text reads back as its node's value, the document keeps no literals.
    bool aligned = nodes.size() == texts.size();
    for (std::size_t i = 0; aligned && i < nodes.size(); ++i) {
        aligned = std::strtod(texts[i].c_str(), nullptr) == nodes[i]->get<double>();
    }
    if (aligned) {
        for (std::size_t i = 0; i < nodes.size(); ++i) literals.texts.emplace(nodes[i], std::move(texts[i]));
    }
    return root;
}

Value parse(std::string_view text, const DocumentBounds& bounds, const std::stop_token& stop) {
    return build(text, checkShape(text, bounds, stop), nullptr, stop);
}

std::string serialize(const Value& value, const EncodingOptions& options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

std::string detail::encodeWith(const EncodingOptions& options, WriteBody body, const void* value) {
    Value root;
    Encoder encoder(root, options);
    body(encoder, value);
    return serialize(root, options);
}

void detail::decodeWith(std::string_view text, const DecodingOptions& options, const std::stop_token& stop, ReadBody body,
                        void* result) {
    if (options.keepNumberLiterals) {
        NumberLiterals literals;
        Value root = parseKeepingNumberLiterals(text, literals, options.bounds, stop);
        const DismantledOnExit dismantled{root};
        body(Decoder(root, options, &literals, &stop), result);
        return;
    }
    Value root = parse(text, options.bounds, stop);
    const DismantledOnExit dismantled{root};
    body(Decoder(root, options, nullptr, &stop), result);
}

}  // namespace zentavo::json
