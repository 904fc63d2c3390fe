#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::core {

enum class PermissionResetScope { screenRecording, microphone };

constexpr auto enumTable(PermissionResetScope) {
    return makeEnumTable<PermissionResetScope>("PermissionResetScope", {
        {PermissionResetScope::screenRecording, "screenRecording", "Screen & System Audio"},
        {PermissionResetScope::microphone, "microphone", "Microphone"},
    });
}

[[nodiscard]] constexpr std::string_view id(PermissionResetScope scope) { return zentavo::storedValue(scope); }
[[nodiscard]] constexpr std::string_view title(PermissionResetScope scope) { return zentavo::enumTitle(scope); }
// Where the desktop portal's permission store keeps the scope's decision: its table, and the
// entry in it that holds one decision per application.
struct PermissionStoreEntry {
    std::string_view table;
    std::string_view id;
};
[[nodiscard]] constexpr PermissionStoreEntry permissionStoreEntry(PermissionResetScope scope) {
    return scope == PermissionResetScope::screenRecording ? PermissionStoreEntry {"screenshot", "screenshot"}
                                                          : PermissionStoreEntry {"devices", "microphone"};
}

struct PermissionResetCommand {
    std::string executablePath;
    std::vector<std::string> arguments;

    // The path and the arguments joined by single spaces, without quoting.
    [[nodiscard]] std::string displayString() const;

    friend bool operator==(const PermissionResetCommand&, const PermissionResetCommand&) = default;
};

class PermissionResetPlanError final : public Error {
public:
    enum class Case { invalidBundleIdentifier, invalidApplicationProcessIdentifier, missingBundleIdentifier };

    static PermissionResetPlanError invalidBundleIdentifier(std::string identifier);
    static PermissionResetPlanError invalidApplicationProcessIdentifier(std::int32_t processIdentifier);
    static PermissionResetPlanError missingBundleIdentifier();

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    [[nodiscard]] std::int32_t processIdentifier() const { return processIdentifier_; }
    [[nodiscard]] std::string message() const override;

private:
    explicit PermissionResetPlanError(Case errorCase) : case_(errorCase) {}
    Case case_;
    std::string bundleIdentifier_;
    std::int32_t processIdentifier_ = 0;
};

// The reset of a remembered privacy decision, and the zsh script that runs it once the
// recorder has quit.
struct PermissionResetPlan {
    PermissionResetPlan() = delete;

    // The permission store's command-line tool: it removes one application's entry from a table.
    static constexpr std::string_view resetToolPath = "/usr/bin/flatpak";

    // Whether a reset can do anything here: the store keeps decisions only for sandboxed
    // applications (an application on the host has no application id of its own there), so a
    // reset needs both the tool and a sandbox; anywhere else it would quit the recorder for nothing.
    [[nodiscard]] static bool isAvailable();

    // Throws PermissionResetPlanError.
    [[nodiscard]] static PermissionResetCommand command(PermissionResetScope scope, std::string_view bundleIdentifier);

    // "/bin/zsh -lc '<script>'": waits up to about ten seconds for the process to end, then
    // runs the reset and explains the outcome. Throws PermissionResetPlanError.
    [[nodiscard]] static std::string terminalCommand(PermissionResetScope scope, std::string_view bundleIdentifier,
                                                     std::int32_t applicationProcessIdentifier);

    // Letters, marks, digits (any script) and ".-_" only, so it needs no shell quoting.
    [[nodiscard]] static bool isValidBundleIdentifier(std::string_view identifier);
};

}  // namespace zentavo::core
