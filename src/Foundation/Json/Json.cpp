#include "Foundation/Json/Json.h"

#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Json/NumberLiterals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

[[noreturn]] void notJson() {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
}

[[noreturn]] void tooLarge(const std::string& what) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::string(tooLargeToRead) + what + ".");
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isJsonDelimiter(char c) {
    return isJsonSpace(c) || c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}';
}

// Measures the text against the bounds and the nesting limit in one pass over its bytes, so a
// refused document costs no more than that pass. Text that is not JSON passes when it breaks
// no bound; the parser refuses it. Every string and bare token (number or literal) counts as
// a value, keys included, and so does every bracket opened.
void checkShape(std::string_view text, const DocumentBounds& bounds) {
    constexpr std::size_t notAnObject = std::numeric_limits<std::size_t>::max();
    std::size_t values = 0;
    // For each bracket open, innermost last: the commas seen directly in it, or notAnObject.
    std::vector<std::size_t> commas;
    const std::size_t size = text.size();
    std::size_t i = 0;
    const auto countValue = [&] {
        if (++values > bounds.maximumValues) tooLarge("more than " + std::to_string(bounds.maximumValues) + " values");
    };
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            countValue();
            const std::size_t begin = ++i;
            while (i < size && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            if (std::min(i, size) - begin > bounds.maximumStringBytes) {
                tooLarge("a string longer than " + std::to_string(bounds.maximumStringBytes) + " bytes");
            }
            ++i;
        } else if (c == '[' || c == '{') {
            countValue();
            if (commas.size() >= kMaximumNesting) notJson();
            commas.push_back(c == '{' ? 0 : notAnObject);
            ++i;
        } else if (c == ']' || c == '}') {
            if (!commas.empty()) commas.pop_back();
            ++i;
        } else if (c == ',') {
            // An object of n members holds n - 1 commas.
            if (!commas.empty() && commas.back() != notAnObject && ++commas.back() >= bounds.maximumObjectMembers) {
                tooLarge("an object of more than " + std::to_string(bounds.maximumObjectMembers) + " members");
            }
            ++i;
        } else if (isJsonDelimiter(c)) {
            ++i;
        } else {
            countValue();
            const std::size_t begin = i;
            while (i < size && !isJsonDelimiter(text[i])) ++i;
            if (i - begin > bounds.maximumNumberBytes) {
                tooLarge("a number longer than " + std::to_string(bounds.maximumNumberBytes) + " characters");
            }
        }
    }
}

// Builds the document as the library's own reader does and keeps the number texts in the
// order they were read.
class LiteralRecorder {
public:
    LiteralRecorder(Value& root, std::vector<std::string>& texts) : dom_(root, false), texts_(texts) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Value::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Value::number_float_t value, const std::string& text) {
        texts_.push_back(text);
        return dom_.number_float(value, text);
    }
    bool string(std::string& value) { return dom_.string(value); }
    bool binary(Value::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t count) { return dom_.start_object(count); }
    bool key(std::string& value) { return dom_.key(value); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t count) { return dom_.start_array(count); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Value> dom_;
    std::vector<std::string>& texts_;
};

void collectFloats(const Value& value, std::vector<const Value*>& nodes) {
    if (value.is_number_float()) {
        nodes.push_back(&value);
    } else if (value.is_structured()) {
        for (const Value& child : value) collectFloats(child, nodes);
    }
}

}  // namespace

Value parseKeepingNumberLiterals(std::string_view text, NumberLiterals& literals, const DocumentBounds& bounds) {
    checkShape(text, bounds);
    Value root;
    std::vector<std::string> texts;
    LiteralRecorder recorder(root, texts);
    if (!Value::sax_parse(text, &recorder)) notJson();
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

Value parse(std::string_view text, const DocumentBounds& bounds) {
    checkShape(text, bounds);
    Value value = Value::parse(text, nullptr, false);
    if (value.is_discarded()) notJson();
    return value;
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

void detail::decodeWith(std::string_view text, const DecodingOptions& options, ReadBody body, void* result) {
    if (options.keepNumberLiterals) {
        NumberLiterals literals;
        const Value root = parseKeepingNumberLiterals(text, literals, options.bounds);
        body(Decoder(root, options, &literals), result);
        return;
    }
    const Value root = parse(text, options.bounds);
    body(Decoder(root, options), result);
}

}  // namespace zentavo::json
