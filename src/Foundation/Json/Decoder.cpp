/*
 * Reads C++ values out of a parsed JSON document and reports misfits with the path at which they
 * occur. A decoder pairs a pointer to one value with its coding path; nested() and element()
 * derive decoders one step deeper, which share the document, number literals and stop token. The
 * read templates descend this way until a scalar reader such as signedValue() or stringValue()
 * checks the kind and range and converts. Failures leave as exceptions, so no reader returns a
 * partial result.
 */
#include "Foundation/Json/Decoder.h"

#include "Foundation/Json/NumberLiterals.h"

#include "Foundation/Formatting/Base64.h"
#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Formatting/Iso8601.h"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

namespace zentavo::json {
namespace {

// Supplies the "but found ..." half of failExpected(). The three numeric storage types share one
// wording because JSON itself has a single number type.
std::string_view describeKind(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "a null value";
        case Value::value_t::boolean: return "a boolean";
        case Value::value_t::string: return "a string";
        case Value::value_t::array: return "an array";
        case Value::value_t::object: return "a dictionary";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float: return "a number";
        case Value::value_t::binary:
        case Value::value_t::discarded: break;
    }
    return "data";
}

// Integers are dumped directly because a double holds them exactly only up to 2^53:
// 9007199254740993 would come out as 9007199254740992.
std::string numberText(const Value& value) {
    if (value.is_number_integer()) return value.dump();
    return jsonNumberText(value.get<double>());
}

std::string doesNotFit(const Value& value, std::string_view typeName) {
    return "Parsed JSON number <" + numberText(value) + "> does not fit in " + std::string(typeName) + ".";
}

}  // namespace

// The raw value is inserted without quotes, giving for instance "Cannot initialize Color from
// invalid String value teal".
std::string detail::invalidRawValue(std::string_view typeName, std::string_view rawKind,
                                    std::string_view value) {
    return "Cannot initialize " + std::string(typeName) + " from invalid " + std::string(rawKind) +
           " value " + std::string(value);
}

Decoder::Decoder(const Value& root, const DecodingOptions& options, const NumberLiterals* literals, const std::stop_token* stop)
    : value_(&root), options_(options), literals_(literals), stop_(stop) {}

// The options are copied, but the literals and the stop token stay pointers to the caller's
// objects, so a stop request reaches decoders at every depth.
Decoder::Decoder(const Value& value, const Decoder& parent, CodingPath path)
    : value_(&value), options_(parent.options_), literals_(parent.literals_), stop_(parent.stop_), path_(std::move(path)) {}

// decodeOr() rethrows this error instead of taking its fallback, so a tolerant read still stops
// when cancelled.
void Decoder::throwCancelled() { throw CancellationError(); }

void Decoder::fail(DecodingError::Kind kind, std::string debugDescription) const {
    throw DecodingError(kind, path_, std::move(debugDescription));
}

// Null is reported as valueNotFound and other wrong kinds as typeMismatch. Reading an Int from
// "abc" gives "Expected to decode Int but found a string instead."
void Decoder::failExpected(std::string_view typeName) const {
    if (value_->is_null()) {
        fail(DecodingError::Kind::valueNotFound,
             "Expected " + std::string(typeName) + " value but found null instead.");
    }
    fail(DecodingError::Kind::typeMismatch, "Expected to decode " + std::string(typeName) +
                                                " but found " + std::string(describeKind(*value_)) +
                                                " instead.");
}

// Defined here because Decoder.h sees only the forward declaration of the JSON type, so its
// templates cannot call is_null() themselves.
bool Decoder::isNullValue(const Value& value) { return value.is_null(); }

bool Decoder::isNull() const { return value_->is_null(); }
bool Decoder::isObject() const { return value_->is_object(); }
bool Decoder::isArray() const { return value_->is_array(); }

void Decoder::requireObject() const {
    if (value_->is_null()) {
        fail(DecodingError::Kind::valueNotFound,
             "Cannot get keyed decoding container -- found null value instead");
    }
    if (!value_->is_object()) failExpected("Dictionary<String, Any>");
}

// Returns null for an absent key, while a null member gives a pointer to that null value;
// decodeIfPresent() treats both as nullopt, but contains() tells them apart. The pointer refers
// into the document.
const Value* Decoder::find(std::string_view key) const {
    // Must come before the lookup: find() on a non-object just returns end(), so a wrong kind
    // would pass for an absent key.
    requireObject();
    const auto it = value_->find(std::string(key));
    return it == value_->end() ? nullptr : &*it;
}

Decoder Decoder::child(const Value& member, std::string_view key) const {
    CodingPath path = path_;
    path.push_back(CodingKey::key(std::string(key)));
    return Decoder(member, *this, std::move(path));
}

bool Decoder::contains(std::string_view key) const { return find(key) != nullptr; }

std::vector<std::string> Decoder::keys() const {
    requireObject();
    std::vector<std::string> result;
    result.reserve(value_->size());
    for (const auto& item : value_->items()) result.push_back(item.key());
    return result;
}

std::vector<std::pair<std::string, Decoder>> Decoder::members() const {
    requireObject();
    std::vector<std::pair<std::string, Decoder>> result;
    result.reserve(value_->size());
    for (const auto& item : value_->items()) result.emplace_back(item.key(), child(item.value(), item.key()));
    return result;
}

// Gives a value type's own validation error the member's path, so decodeOr() can list it beside
// ordinary decoding errors.
DecodingError Decoder::invalidMember(std::string_view key, const Error& error) const {
    CodingPath path = path_;
    path.push_back(CodingKey::key(std::string(key)));
    return DecodingError(DecodingError::Kind::dataCorrupted, std::move(path), error.message());
}

Decoder Decoder::nested(std::string_view key) const {
    const Value* member = find(key);
    if (member == nullptr) {
        const std::string name(key);
        // The path stops at the object that lacks the key, and the key travels separately as
        // missingKey; fullPath() joins the two.
        throw DecodingError(DecodingError::Kind::keyNotFound, path_,
                            "No value associated with key CodingKeys(stringValue: \"" + name +
                                "\", intValue: nil) (\"" + name + "\").",
                            CodingKey::key(name));
    }
    return child(*member, key);
}

std::size_t Decoder::count() const {
    if (value_->is_null()) {
        fail(DecodingError::Kind::valueNotFound,
             "Cannot get unkeyed decoding container -- found null value instead");
    }
    if (!value_->is_array()) failExpected("Array<Any>");
    return value_->size();
}

Decoder Decoder::element(std::size_t index) const {
    const std::size_t size = count();
    CodingPath path = path_;
    // Extended before the bounds check so that the error names the requested position: element(3)
    // of a three-item array fails at "Index 3". The check itself must precede operator[], which
    // does not test the index on a const array.
    path.push_back(CodingKey::index(static_cast<int>(index)));
    if (index >= size) {
        throw DecodingError(DecodingError::Kind::valueNotFound, std::move(path),
                            "Unkeyed container is at end.");
    }
    return Decoder((*value_)[index], *this, std::move(path));
}

bool Decoder::boolValue() const {
    if (!value_->is_boolean()) failExpected("Bool");
    return value_->get<bool>();
}

// Shared by all signed widths; the caller passes the limits and the name used in errors. For Int8
// the limits are -128 and 127, so 200 fails with "Parsed JSON number <200> does not fit in Int8."
std::int64_t Decoder::signedValue(std::int64_t min, std::int64_t max, std::string_view typeName) const {
    const Value& v = *value_;
    // Tested before is_number_integer(), which is also true for unsigned storage; reading a value
    // above the int64 maximum as signed would change it. Only the upper limit matters here, since
    // the value cannot be negative.
    if (v.is_number_unsigned()) {
        const auto raw = v.get<std::uint64_t>();
        if (raw <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(raw);
        failCorrupted(doesNotFit(v, typeName));
    }
    if (v.is_number_integer()) {
        const auto raw = v.get<std::int64_t>();
        if (raw >= min && raw <= max) return raw;
        failCorrupted(doesNotFit(v, typeName));
    }
    if (v.is_number_float()) {
        // An integral value written with a fraction or an exponent ("2.0", "1e3") is accepted.
        const double raw = v.get<double>();
        // The bounds are -2^63 and 2^63. The upper one is exclusive because the largest int64 has
        // no exact double and would round up to 2^63, and converting a double outside the range is
        // undefined. So 1e3 becomes 1000, while 2.5 and 1e19 are refused.
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -9223372036854775808.0 &&
            raw < 9223372036854775808.0) {
            const auto integral = static_cast<std::int64_t>(raw);
            if (integral >= min && integral <= max) return integral;
        }
        failCorrupted(doesNotFit(v, typeName));
    }
    failExpected(typeName);
}

std::uint64_t Decoder::unsignedValue(std::uint64_t max, std::string_view typeName) const {
    const Value& v = *value_;
    if (v.is_number_unsigned()) {
        const auto raw = v.get<std::uint64_t>();
        if (raw <= max) return raw;
        failCorrupted(doesNotFit(v, typeName));
    }
    if (v.is_number_integer()) {
        const auto raw = v.get<std::int64_t>();
        // The sign is checked before the cast, which would otherwise turn -1 into
        // 18446744073709551615.
        if (raw >= 0 && static_cast<std::uint64_t>(raw) <= max) return static_cast<std::uint64_t>(raw);
        failCorrupted(doesNotFit(v, typeName));
    }
    if (v.is_number_float()) {
        const double raw = v.get<double>();
        // The exclusive upper bound is 2^64, for the same reason as 2^63 in signedValue().
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= 0 && raw < 18446744073709551616.0) {
            const auto integral = static_cast<std::uint64_t>(raw);
            if (integral <= max) return integral;
        }
        failCorrupted(doesNotFit(v, typeName));
    }
    failExpected(typeName);
}

double Decoder::doubleValue() const {
    if (!value_->is_number()) failExpected("Double");
    const double raw = value_->get<double>();
    if (!std::isfinite(raw)) failCorrupted("Parsed JSON number does not fit in Double.");
    return raw;
}

float Decoder::floatValue() const {
    if (!value_->is_number()) failExpected("Float");
    const double raw = value_->get<double>();
    // The range is checked while the value is still a double, because narrowing one beyond the
    // float range is undefined. 1e39 is refused; a value within range may still lose digits.
    if (!std::isfinite(raw) || std::fabs(raw) > static_cast<double>(FLT_MAX)) {
        failCorrupted(doesNotFit(*value_, "Float"));
    }
    return static_cast<float>(raw);
}

std::string Decoder::stringValue() const {
    if (!value_->is_string()) failExpected("String");
    return value_->get<std::string>();
}

std::string Decoder::numberLiteral() const {
    if (!value_->is_number()) failExpected("Decimal");
    if (literals_ != nullptr) {
        // Literals are looked up by the address of the value inside the document, so a copied
        // Value does not find its text and falls back to numberText().
        const auto it = literals_->texts.find(value_);
        if (it != literals_->texts.end()) return it->second;
    }
    return numberText(*value_);
}

Data Decoder::dataValue() const {
    if (!value_->is_string()) failExpected("Data");
    auto bytes = base64Decode(value_->get_ref<const std::string&>());
    if (!bytes) failCorrupted("Encountered Data is not valid Base64.");
    return std::move(*bytes);
}

// Numeric strategies go through doubleValue(), so a string fails there as a mismatch. With
// millisecondsSince1970, 1500 gives 1.5. ISO 8601 leaves the switch and requires a string.
double Decoder::dateSecondsSince1970() const {
    switch (options_.dateStrategy) {
        case DateStrategy::deferredToDate: return doubleValue() + Date::referenceDateOffset;
        case DateStrategy::secondsSince1970: return doubleValue();
        case DateStrategy::millisecondsSince1970: return doubleValue() / 1000.0;
        case DateStrategy::iso8601: break;
    }
    if (!value_->is_string()) failExpected("String");
    const auto seconds = parseIso8601(value_->get_ref<const std::string&>());
    if (!seconds) failCorrupted("Expected date string to be ISO8601-formatted.");
    return *seconds;
}

// The result indexes caseNames, and readCase() uses it to pick the matching reader. With names "a"
// and "b", {"b":{},"x":1} gives 1, while {"a":{},"b":{}} and {"x":1} both fail.
std::size_t Decoder::selectCase(const std::string_view* caseNames, std::size_t count) const {
    requireObject();
    std::size_t matches = 0;
    std::size_t which = 0;
    for (const auto& item : value_->items()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (item.key() == caseNames[i]) {
                ++matches;
                which = i;
            }
        }
    }
    // Without a match `which` is still 0, a valid-looking index, so the count must be checked
    // before it is returned.
    if (matches != 1) fail(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return which;
}

Decoder Decoder::caseBody(std::string_view caseName) const {
    Decoder body = nested(caseName);
    // Checked on the body rather than the parent, so the error path includes the case key.
    body.requireObject();
    return body;
}

}  // namespace zentavo::json
