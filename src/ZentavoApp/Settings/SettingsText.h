#pragma once

// Text helpers the settings panels share.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace zentavo::app {

// The parts with `separator` between each two.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

// A UTF-8 text as Qt holds it.
inline QString qsv(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace zentavo::app
