/*
 * Builds the command that removes a stored permission decision, and a shell script that runs it
 * after the application has quit. command() checks the identifier and picks the store entry for
 * the scope; terminalCommand() starts from that command, adds the wait and the messages, and
 * quotes the whole for zsh. Bad input is thrown as PermissionResetPlanError before any text is
 * returned. Nothing is executed here.
 */
#include "ZentavoCore/Recording/PermissionReset.h"

#include "Foundation/Text/Unicode.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace zentavo::core {

// For the microphone this gives "/usr/bin/flatpak permission-remove devices microphone" followed
// by the identifier. terminalCommand() pastes the text into its script as a shell line, so an
// argument with a space or quote would break it.
std::string PermissionResetCommand::displayString() const {
    std::string text = executablePath;
    for (const auto& argument : arguments) {
        text += " " + argument;
    }
    return text;
}

// The rejected identifier is kept for bundleIdentifier(); message() does not repeat it.
PermissionResetPlanError PermissionResetPlanError::invalidBundleIdentifier(std::string identifier) {
    PermissionResetPlanError error(Case::invalidBundleIdentifier);
    error.bundleIdentifier_ = std::move(identifier);
    return error;
}

PermissionResetPlanError PermissionResetPlanError::invalidApplicationProcessIdentifier(std::int32_t processIdentifier) {
    PermissionResetPlanError error(Case::invalidApplicationProcessIdentifier);
    error.processIdentifier_ = processIdentifier;
    return error;
}

PermissionResetPlanError PermissionResetPlanError::missingBundleIdentifier() {
    return PermissionResetPlanError(Case::missingBundleIdentifier);
}

std::string PermissionResetPlanError::message() const {
    switch (case_) {
        case Case::invalidBundleIdentifier:
            return "Zentavo's bundle identifier is not safe to pass to the permission reset command.";
        case Case::invalidApplicationProcessIdentifier:
            return "Zentavo could not determine which running app instance must quit before resetting permission.";
        case Case::missingBundleIdentifier: return "Zentavo could not determine its bundle identifier.";
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return {};
}

// An empty identifier passes, because the loop finds nothing to reject; command() therefore tests
// for emptiness first. "a.b-1" passes, while a space, slash or quote fails.
bool PermissionResetPlan::isValidBundleIdentifier(std::string_view identifier) {
    for (const char32_t scalar : unicodeScalars(identifier)) {
        if (scalar != U'.' && scalar != U'-' && scalar != U'_' && !isMember(CharacterClass::alphanumerics, scalar)) {
            return false;
        }
    }
    return true;
}

PermissionResetCommand PermissionResetPlan::command(PermissionResetScope scope, std::string_view bundleIdentifier) {
    if (bundleIdentifier.empty()) {
        throw PermissionResetPlanError::missingBundleIdentifier();
    }
    if (!isValidBundleIdentifier(bundleIdentifier)) {
        throw PermissionResetPlanError::invalidBundleIdentifier(std::string(bundleIdentifier));
    }
    const auto entry = permissionStoreEntry(scope);
    return {std::string(resetToolPath),
            {"permission-remove", std::string(entry.table), std::string(entry.id), std::string(bundleIdentifier)}};
}

bool PermissionResetPlan::isAvailable() {
    std::error_code error;
    // The error code keeps exists() from throwing, so a failed look counts as no sandbox. The
    // tool's path is copied into a string because access() needs a terminating null.
    return std::filesystem::exists("/.flatpak-info", error) &&
           ::access(std::string(resetToolPath).c_str(), X_OK) == 0;
}

// The script polls with kill -0, which sends no signal and merely tests for the process: 100 tries
// with 0.1 second pauses make the ten seconds. It exits with 75 if the process is still there,
// otherwise with the reset's own status. The scope's title lands inside a printf format, so it
// must hold no percent sign.
std::string PermissionResetPlan::terminalCommand(PermissionResetScope scope, std::string_view bundleIdentifier,
                                                 std::int32_t applicationProcessIdentifier) {
    const auto reset = command(scope, bundleIdentifier).displayString();
    // To kill, zero or a negative number means a process group instead of one process, so the wait
    // would watch the wrong thing.
    if (applicationProcessIdentifier < 1) {
        throw PermissionResetPlanError::invalidApplicationProcessIdentifier(applicationProcessIdentifier);
    }
    // printf formats hold real line breaks; the reset command and the title are plain text
    // that needs no escaping inside single quotes (the identifier was checked above).
    const std::string script =
        "set -u\n"
        "printf '\nZentavo Permission Recovery\n'\n"
        "zentavo_pid=" + std::to_string(applicationProcessIdentifier) + "\n"
        "printf 'Waiting for Zentavo (PID %d) to quit\u2026\n' \"$zentavo_pid\"\n"
        "attempt=0\n"
        "while (( attempt < 100 )); do\n"
        "  if ! kill -0 \"$zentavo_pid\" 2>/dev/null; then\n"
        "    break\n"
        "  fi\n"
        "  sleep 0.1\n"
        "  attempt=$(( attempt + 1 ))\n"
        "done\n"
        "if kill -0 \"$zentavo_pid\" 2>/dev/null; then\n"
        "  printf '\nZentavo did not quit, so permission was not reset.\n'\n"
        "  printf 'Quit Zentavo and run this command manually:\n\n'\n"
        "  printf '%s\n' '" + reset + "'\n"
        "  printf '\nPress any key to close this window.\n'\n"
        "  read -k 1\n"
        "  exit 75\n"
        "fi\n"
        "printf 'Resetting " + std::string(title(scope)) + " permission\u2026\n\n'\n" +
        reset + "\n"
        "reset_status=$?\n"
        "if [[ $reset_status -eq 0 ]]; then\n"
        "  printf '\nPermission decision reset successfully.\n'\n"
        "  printf 'Reopen Zentavo and choose Request Permission.\n'\n"
        "else\n"
        "  printf '\nPermission reset failed with exit status %d.\n' \"$reset_status\"\n"
        "fi\n"
        "printf '\nPress any key to close this window.\n'\n"
        "read -k 1\n"
        "exit $reset_status\n";

    std::string quoted;
    for (const char c : script) {
        // A single-quoted shell string cannot contain a single quote. Each one closes the string,
        // adds an escaped quote and opens the string again, so 'x' becomes '\''x'\''.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    // The script relies on zsh: read -k 1, which waits for one key, is not portable shell.
    return "/bin/zsh -lc '" + quoted + "'";
}

}  // namespace zentavo::core
