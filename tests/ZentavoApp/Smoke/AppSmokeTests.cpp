// The desktop application as a user starts it: under the Xvfb rig with a tray host, it shows its
// tray icon and main window, records from the tray menu and leaves the MP4 in the output folder.
#include "rigs/RigRequirement.h"
#include "Platform/System/UserDefaults.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A child process with its standard output read line by line and its input held open.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& environment) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
    }
    ~Child() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        if (output_ >= 0) ::close(output_);
    }
    // The next line that starts with `prefix`, or nothing within the deadline.
    std::optional<std::string> lineStartingWith(const std::string& prefix, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{output_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

std::string capture(const std::string& display, const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(("DISPLAY=" + display + " " + command).c_str(), "r")) {
        char buffer[1024];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::vector<fs::path> recordingsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".mp4") files.push_back(entry.path());
    }
    return files;
}

}  // namespace

TEST(ZentavoApplication, StartsWithTrayAndWindowAndRecordsFromTheTrayMenu) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "run through ctest: it needs the PulseAudio rig";
    const fs::path binary = std::getenv("ZENTAVO_BINARY_DIR");
    const fs::path artifacts = binary / "test-artifacts";
    const fs::path home = fs::temp_directory_path() / ("zentavo-smoke-" + std::to_string(::getpid()));
    const fs::path output = home / "Recordings";
    fs::remove_all(home);
    fs::create_directories(home / "config" / "Zentavo");
    fs::create_directories(output);
    fs::create_directories(artifacts);
    {
        // The stored settings a user would have: this output folder, video only.
        zentavo::platform::UserDefaults defaults(home / "config" / "Zentavo" / "com.zentavo.recorder.json");
        defaults.setValue("Zentavo.OutputFolderBookmark", output.string());
        const std::string settings = R"({"capturesSystemAudio":false,"capturesMicrophone":false})";
        defaults.setData("Zentavo.RecordingSettings.v1",
                         std::span(reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()));
    }

    Child tray({zentavo::test::toolPath("zentavo-test-tray-host")}, {{"DISPLAY", display}});
    ASSERT_TRUE(tray.lineStartingWith("ready", 20s));
    Child app({(binary / "src" / "ZentavoApp" / "zentavo").string()},
              {{"DISPLAY", display}, {"XDG_CONFIG_HOME", (home / "config").string()},
               {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_SESSION_TYPE", "x11"},
               {"ZENTAVO_LOG_STDERR", "1"}});

    // The tray icon docks and the main window opens.
    const auto docked = tray.lineStartingWith("docked", 60s);
    ASSERT_TRUE(docked) << "the tray icon never docked";
    std::istringstream words(docked->substr(7));
    unsigned long icon = 0;
    int x = 0;
    int y = 0;
    words >> icon >> x >> y;
    std::string window;
    ASSERT_TRUE(waitUntil([&] {
        window = capture(display, "xdotool search --onlyvisible --name '^Zentavo$' 2>/dev/null");
        return !window.empty();
    }, 60s)) << "the main window never appeared";
    window = window.substr(0, window.find('\n'));
    std::this_thread::sleep_for(1s);  // let it paint
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {zentavo::test::toolPath("zentavo-test-screenshot"), window,
                                                      (artifacts / "zentavo-main-window.png").string()}),
              0);

    // The tray menu opens from the tray icon; the session is started and stopped with the global
    // start/stop shortcut (Ctrl+Shift+2), which the menu's start and stop items stand beside.
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {"xdotool", "mousemove", std::to_string(x), std::to_string(y),
                                                      "click", "3"}),
              0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {zentavo::test::toolPath("zentavo-test-screenshot"), "root",
                                                      (artifacts / "zentavo-tray-menu.png").string()}),
              0);
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {"xdotool", "key", "Escape"}), 0);
    // Until the application has handled the Escape, its menu still holds the keyboard and would
    // take the shortcut as a key of its own; on a loaded machine that can outlast xdotool's next key.
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {zentavo::test::toolPath("zentavo-test-keyboard-free"), "60"}), 0)
        << "the tray menu kept the keyboard";
    const auto pressStartStop = [&] {
        ASSERT_EQ(zentavo::test::runWithDisplay(display, {"xdotool", "key", "ctrl+shift+2"}), 0);
    };
    pressStartStop();
    // Recording until the file being written holds data, however long a loaded machine takes to
    // start the session; a stop before that would only test a session stopped while it started.
    const fs::path incomplete = home / "data" / "Zentavo" / "Incomplete";
    ASSERT_TRUE(waitUntil([&] {
        const auto files = recordingsIn(incomplete);
        std::error_code error;
        return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
            const auto size = fs::file_size(file, error);
            return !error && size > 0;
        });
    }, 90s)) << "the recording never started writing in " << incomplete;
    ASSERT_EQ(zentavo::test::runWithDisplay(display, {zentavo::test::toolPath("zentavo-test-screenshot"), "root",
                                                      (artifacts / "zentavo-recording.png").string()}),
              0);
    pressStartStop();
    ASSERT_TRUE(waitUntil([&] { return !recordingsIn(output).empty(); }, 90s))
        << "no recording appeared in " << output << "; see " << (artifacts / "zentavo-recording.png");
    const fs::path recording = recordingsIn(output).front();
    EXPECT_GT(fs::file_size(recording), 1000u);
    const std::string probe = capture(display, "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                                                   recording.string() + "'");
    EXPECT_NE(probe.find("video"), std::string::npos) << probe;
    EXPECT_TRUE(app.running());
    fs::remove_all(home);
}
