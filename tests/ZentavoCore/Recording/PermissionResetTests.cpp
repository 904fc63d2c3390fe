/*
 * Covers resetting a desktop permission from a terminal, from the command's text to the window it
 * is typed into. The plan tests check the identifier rules and the quoting of the generated
 * script. The script tests then run that script in a real shell, with a fake tool in place of
 * flatpak, and compare exit status, output and the arguments the tool received. The launcher tests
 * use fakes that share one call log to prove the order of opening and sending, and the last test
 * starts a fake terminal emulator found through PATH.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "ZentavoCore/Recording/PermissionReset.h"
#include "Adapters/System/SystemTerminal.h"
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::readText;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;
using PlanCase = PermissionResetPlanError::Case;

namespace {

// Returns the reason for a refusal, or nothing when the plan is accepted. An exception of another
// type passes through and fails the test. The default process number is simply a valid one, so
// only the identifier decides.
std::optional<PlanCase> planFailure(std::string_view identifier, std::int32_t pid = 42) {
    try {
        (void)PermissionResetPlan::terminalCommand(PermissionResetScope::microphone, identifier, pid);
        return std::nullopt;
    } catch (const PermissionResetPlanError& error) {
        return error.errorCase();
    }
}

// The status stays -1 when the shell did not exit normally, for example when a signal ended it.
struct ScriptRun {
    int exitStatus = -1;
    std::string output;
};

// Runs the command line as a terminal would hand it to a shell, with the reset tool replaced
// by `tool` and no terminal to read a key from.
ScriptRun runScript(std::string commandLine, const fs::path& tool, const fs::path& folder) {
    const std::string original(PermissionResetPlan::resetToolPath);
    // Every occurrence is replaced, because the script runs the tool and also prints its path in
    // the manual instructions. The search resumes at the start of the inserted text, so the path
    // of the replacement must not contain the original path, or the loop would not end.
    for (auto at = commandLine.find(original); at != std::string::npos; at = commandLine.find(original, at)) {
        commandLine.replace(at, original.size(), tool.string());
    }
    // Going through a file keeps the command line exactly as generated; passing it inside another
    // sh -c string would need a second layer of quoting.
    writeText(folder / "command.sh", commandLine);
    // With /dev/null as input, the closing "Press any key" prompt meets end of file at once
    // instead of blocking the test.
    const int status = std::system(("/bin/sh " + (folder / "command.sh").string() + " </dev/null >" +
                                    (folder / "out.txt").string() + " 2>/dev/null")
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(folder / "out.txt")};
}

fs::path fakeTool(const fs::path& folder, int exitStatus) {
    const auto tool = folder / "fake-permission-tool";
    // Each argument is written with a bar after it, so the boundaries between arguments stay
    // visible. args.txt comes into being only when the tool runs, and its absence proves that the
    // reset was not attempted.
    writeText(tool, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (folder / "args.txt").string() + "'\nexit " +
                        std::to_string(exitStatus) + "\n");
    ::chmod(tool.c_str(), 0755);
    return tool;
}

// Gives a process number that has just been in use and whose process is gone. The child leaves
// through _exit so that it does not run the test program's exit handlers or flush its copied
// buffers. The waitpid matters too: an unreaped child stays as a zombie and would still look alive
// to a signal 0 probe.
pid_t exitedProcessIdentifier() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

TEST(PermissionResetPlan, CommandsAndScopes) {
    // The words after permission-remove are the permission table and the entry in it, then the
    // application. Screen recording uses screenshot for both, the microphone uses devices and
    // microphone.
    EXPECT_EQ(PermissionResetPlan::command(PermissionResetScope::screenRecording, "com.zentavo.recorder").displayString(),
              "/usr/bin/flatpak permission-remove screenshot screenshot com.zentavo.recorder");
    EXPECT_EQ(PermissionResetPlan::command(PermissionResetScope::microphone, "com.zentavo.recorder"),
              (PermissionResetCommand {"/usr/bin/flatpak", {"permission-remove", "devices", "microphone", "com.zentavo.recorder"}}));
    EXPECT_EQ(title(PermissionResetScope::screenRecording), "Screen & System Audio");
    EXPECT_EQ(id(PermissionResetScope::microphone), "microphone");
    // Without arguments there must be no trailing space.
    EXPECT_EQ(PermissionResetCommand({"/bin/x", {}}).displayString(), "/bin/x");
}

TEST(PermissionResetPlan, RefusesUnsafeInputInOrder) {
    // The refused rows hold characters that a shell would act on or split at, a slash, a trailing
    // newline and a byte that is not valid UTF-8. The accepted row ends in an Arabic-Indic digit,
    // so the rule goes by Unicode letters and digits and not by ASCII.
    const std::pair<std::string, std::optional<PlanCase>> rows[] = {
        {"", PlanCase::missingBundleIdentifier},
        {"com.zentavo recorder", PlanCase::invalidBundleIdentifier},
        {"com/zentavo", PlanCase::invalidBundleIdentifier},
        {"com.zentavo'x", PlanCase::invalidBundleIdentifier},
        {"com.zentavo;rm", PlanCase::invalidBundleIdentifier},
        {"com.zentavo$HOME", PlanCase::invalidBundleIdentifier},
        {"com.zentavo\n", PlanCase::invalidBundleIdentifier},
        {"com.z\xff", PlanCase::invalidBundleIdentifier},
        {"com.zéntavo-app_2.\xd9\xa3", std::nullopt},  // letters and digits of any script
    };
    for (const auto& [identifier, expected] : rows) {
        EXPECT_EQ(planFailure(identifier), expected) << identifier;
    }
    EXPECT_EQ(planFailure("com.zentavo.recorder", 0), PlanCase::invalidApplicationProcessIdentifier);
    EXPECT_EQ(planFailure("com.zentavo.recorder", -5), PlanCase::invalidApplicationProcessIdentifier);
    EXPECT_EQ(planFailure("bad id", 0), PlanCase::invalidBundleIdentifier);  // the identifier is checked first
    EXPECT_EQ(PermissionResetPlanError::invalidBundleIdentifier("x y").message(),
              "Zentavo's bundle identifier is not safe to pass to the permission reset command.");
}

TEST(PermissionResetPlan, CommandLineIsOneSingleQuotedZshScript) {
    const auto line = PermissionResetPlan::terminalCommand(PermissionResetScope::microphone, "com.zentavo.recorder", 4242);
    // The prefix is 14 characters long, so the body starts at index 14; taking size - 15
    // characters also drops the closing quote. The assertion stops the test first if the prefix
    // differs, as the slice would then be meaningless.
    ASSERT_EQ(line.rfind("/bin/zsh -lc '", 0), 0u);
    EXPECT_EQ(line.back(), '\'');
    const std::string body = line.substr(14, line.size() - 15);
    // Inside the quotes every quote is written as '\'' and nothing else closes the string.
    std::string unquoted = body;
    // Searching from at + 1 steps over the quote just put in, so it cannot be taken for the start
    // of another escape.
    for (auto at = unquoted.find("'\\''"); at != std::string::npos; at = unquoted.find("'\\''", at + 1)) {
        unquoted.replace(at, 4, "'");
    }
    // An escape holds three quotes and turns into one, while a stray quote stays one. Two escapes
    // give 6 and 3 * 2, which agree; one stray quote more would give 7 against 9.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\''), 3 * std::count(unquoted.begin(), unquoted.end(), '\''));
    // The newline in the pattern makes sure the number ends there and is not the start of a longer
    // one.
    EXPECT_NE(unquoted.find("zentavo_pid=4242\n"), std::string::npos);
    EXPECT_NE(unquoted.find("printf 'Resetting Microphone permission\u2026\n\n'"), std::string::npos);
    EXPECT_NE(unquoted.find("\n/usr/bin/flatpak permission-remove devices microphone com.zentavo.recorder\n"), std::string::npos);
    EXPECT_EQ(unquoted.rfind("set -u\n", 0), 0u);
}

TEST(PermissionResetScript, ResetsAfterTheApplicationQuitAndPassesTheStatus) {
    // Status 0 and status 3 take the two different endings of the script, and in both cases the
    // tool's own status must come out as the script's.
    for (const int toolStatus : {0, 3}) {
        ScratchFolder folder;
        const auto line = PermissionResetPlan::terminalCommand(PermissionResetScope::screenRecording,
                                                               "com.zentavo.recorder", exitedProcessIdentifier());
        const auto run = runScript(line, fakeTool(folder.path(), toolStatus), folder.path());
        EXPECT_EQ(run.exitStatus, toolStatus);
        EXPECT_EQ(readText(folder.path() / "args.txt"), "permission-remove|screenshot|screenshot|com.zentavo.recorder|");
        const std::string ending =
            toolStatus == 0 ? "\nPermission decision reset successfully.\nReopen Zentavo and choose Request Permission.\n"
                            : "\nPermission reset failed with exit status 3.\n";
        // The process number in the waiting line changes from run to run, so the text is compared
        // exactly only from "Resetting" on, and the opening only up to the number.
        EXPECT_EQ(run.output.substr(run.output.find("Resetting")),
                  "Resetting Screen & System Audio permission\u2026\n\n" + ending +
                      "\nPress any key to close this window.\n");
        EXPECT_EQ(run.output.rfind("\nZentavo Permission Recovery\nWaiting for Zentavo (PID ", 0), 0u);
    }
}

TEST(PermissionResetScript, GivesUpAfterTenSecondsWhileTheApplicationRuns) {
    ScratchFolder folder;
    // The test's own process is sure to stay alive while the script waits for it, so this test
    // really takes the ten seconds.
    const auto line = PermissionResetPlan::terminalCommand(PermissionResetScope::microphone, "com.zentavo.recorder",
                                                           static_cast<std::int32_t>(::getpid()));
    const auto tool = fakeTool(folder.path(), 0);
    const auto run = runScript(line, tool, folder.path());
    // The fake tool would exit with 0, so 75 can only be the script's own status for giving up.
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_FALSE(fs::exists(folder.path() / "args.txt"));
    const std::string waiting = "to quit\u2026\n";
    // The manual command shows the fake tool's path because runScript replaced the printed copy as
    // well.
    EXPECT_EQ(run.output.substr(run.output.find(waiting) + waiting.size()),
              "\nZentavo did not quit, so permission was not reset.\nQuit Zentavo and run this command manually:\n\n" +
                  tool.string() + " permission-remove devices microphone com.zentavo.recorder\n\nPress any key to close this window.\n");
}

namespace {

// Both fakes write to this one log, which is what makes their order comparable. They hold it by
// reference, so it has to be declared before the launcher and outlive it.
struct Calls {
    std::vector<std::string> log;
};

struct FakeOpener final : TerminalApplicationOpening {
    explicit FakeOpener(Calls& calls, bool fails = false) : calls_(calls), fails_(fails) {}
    asio::awaitable<void> open() override {
        // Logged before the throw, so a failed attempt to open still shows up in the log.
        calls_.log.push_back("open");
        if (fails_) {
            throw PermissionResetLaunchError(PermissionResetLaunchError::Case::terminalUnavailable);
        }
        co_return;
    }
    Calls& calls_;
    bool fails_;
};

struct FakeSender final : TerminalCommandSending {
    explicit FakeSender(Calls& calls) : calls_(calls) {}
    asio::awaitable<void> send(std::string command) override {
        // Only the first 14 characters are kept, the fixed "/bin/zsh -lc '" part; the rest
        // contains a process number that differs between runs.
        calls_.log.push_back("send " + command.substr(0, 14));
        co_return;
    }
    Calls& calls_;
};

// The caller names the error type it expects. Only that type is turned into a case, and another
// one escapes and fails the test; an empty result means the launch succeeded.
template <typename E>
std::optional<typename E::Case> launchFailure(TerminalPermissionResetLauncher& launcher, std::string identifier) {
    DrivenLoop loop;
    try {
        loop.runToCompletion(launcher.launch(PermissionResetScope::screenRecording, std::move(identifier)));
        return std::nullopt;
    } catch (const E& error) {
        return error.errorCase();
    }
}

}  // namespace

TEST(TerminalPermissionResetLauncher, OpensThenSendsAndStopsAtTheFirstFailure) {
    using LaunchCase = PermissionResetLaunchError::Case;
    {
        Calls calls;
        TerminalPermissionResetLauncher launcher(std::make_shared<FakeOpener>(calls), std::make_shared<FakeSender>(calls),
                                                 [] { return true; });
        EXPECT_EQ(launchFailure<PermissionResetLaunchError>(launcher, "com.zentavo.recorder"), std::nullopt);
        EXPECT_EQ(calls.log, (std::vector<std::string> {"open", "send /bin/zsh -lc '"}));
    }
    {
        Calls calls;
        TerminalPermissionResetLauncher launcher(std::make_shared<FakeOpener>(calls, true),
                                                 std::make_shared<FakeSender>(calls), [] { return true; });
        EXPECT_EQ(launchFailure<PermissionResetLaunchError>(launcher, "com.zentavo.recorder"),
                  LaunchCase::terminalUnavailable);
        // The sender must not be reached once opening has failed, so the log ends after "open".
        EXPECT_EQ(calls.log, std::vector<std::string> {"open"});
    }
    {
        Calls calls;
        TerminalPermissionResetLauncher launcher(std::make_shared<FakeOpener>(calls), std::make_shared<FakeSender>(calls),
                                                 [] { return false; });
        EXPECT_EQ(launchFailure<PermissionResetLaunchError>(launcher, "com.zentavo.recorder"),
                  LaunchCase::resetUnavailable);
        // The availability check still answers false here, yet the identifier is what gets
        // reported. The plan is therefore built first, and neither failure opens a terminal.
        EXPECT_EQ(launchFailure<PermissionResetPlanError>(launcher, ""), PlanCase::missingBundleIdentifier);
        EXPECT_TRUE(calls.log.empty());
    }
    EXPECT_EQ(PermissionResetLaunchError(LaunchCase::terminalAutomationDenied).message(),
              "The system did not allow Zentavo to send the displayed command to a terminal. Make sure your terminal "
              "emulator (x-terminal-emulator or xterm) can be started, or use Copy Command.");
    EXPECT_EQ(PermissionResetLaunchError(LaunchCase::terminalAutomationTimedOut).message(),
              "The terminal did not accept the permission reset command in time. Use Copy Command to run it manually.");
}

TEST(SystemTerminal, OpensTheTerminalEmulatorWithTheCommandAsOneArgument) {
    ScratchFolder folder;
    const auto record = folder.path() / "terminal-args.txt";
    const auto terminal = folder.path() / "x-terminal-emulator";
    // The arguments go to a .part file that is then renamed. A rename appears in one step, so the
    // polling loop below cannot read a half-written record.
    writeText(terminal, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() +
                            ".part' && mv '" + record.string() + ".part' '" + record.string() + "'\n");
    ::chmod(terminal.c_str(), 0755);
    ScopedEnvironment environment;
    // The scratch folder comes first so that the fake is found before an installed emulator; the
    // system folders stay because the fake needs mv.
    environment.set("PATH", folder.path().string() + ":/usr/bin:/bin");

    DrivenLoop loop;
    zentavo::platform::SystemTerminalApplicationOpener opener;
    loop.runToCompletion(opener.open());
    EXPECT_EQ(opener.terminal(), terminal);
    zentavo::platform::SystemTerminalCommandSender sender;
    loop.runToCompletion(sender.send("/bin/zsh -lc 'echo it'\\''s'"));
    // The send may finish before the terminal has written anything, hence the polling. The
    // deadline keeps a terminal that never starts from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling a file the child writes
    }
    // The whole command arrives as a single argument after -c, with its inner quoting untouched.
    EXPECT_EQ(readText(record), "[-e][/bin/sh][-c][/bin/zsh -lc 'echo it'\\''s']");

    // This folder does not exist, so no emulator can be found.
    environment.set("PATH", folder.path().string() + "/none");
    zentavo::platform::SystemTerminalApplicationOpener missing;
    try {
        loop.runToCompletion(missing.open());
        FAIL() << "expected terminalUnavailable";
    } catch (const PermissionResetLaunchError& error) {
        EXPECT_EQ(error.errorCase(), PermissionResetLaunchError::Case::terminalUnavailable);
    }
}
