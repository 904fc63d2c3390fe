#include "Platform/Media/IsolatedMediaProbe.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/ProcessMemory.h"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

extern char** environ;

namespace zentavo::platform {
namespace {

// Where the child finds its file and its report channel.
constexpr int childMediaFd = 3;
constexpr int childReportFd = 4;
// Exit statuses of the child besides 0 (measured) and 1 (the file's own error, reported).
constexpr int exitOutOfMemory = 3;
constexpr int exitFailed = 4;
// How often the parent looks at the stop flag and the child's memory while it waits.
constexpr int watchIntervalMilliseconds = 10;
// A report longer than this is no report of ours: at about 45 bytes a block read, it holds an
// open that read some 5 GB of headers, far beyond what any file's open reads.
constexpr std::size_t maximumReportBytes = 4 << 20;

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// A started child, killed and reaped however the parent's wait ends.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() {
        if (pid_ > 0) {
            kill();
            static_cast<void>(wait());
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void kill() const { ::kill(pid_, SIGKILL); }

    // The wait status; the child is gone afterwards.
    int wait() {
        const ScopedBlockingCall blocking("wait for a child process");
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

std::int64_t number(const char* text) {
    std::int64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, problem] = std::from_chars(text, end, value);
    return problem == std::errc() && stop == end ? value : -1;
}

// The most memory the probe held: its peak address space, which its limit bounds; under a
// sanitizer, whose shadow fills the address space, its peak resident size, which the parent
// watches instead. Zero when unknown.
std::int64_t peakMemory() {
#ifdef ZENTAVO_SHADOW_MEMORY
    const std::string field = "VmHWM:";
#else
    const std::string field = "VmPeak:";
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + field.size()) * 1024;
    }
    return 0;
}

std::string encodeReport(const ProbedMedia& measured) {
    std::ostringstream out;
    out << "ok " << peakMemory() << "\n";
    for (const ProbedStream& stream : measured.streams) {
        out << "s " << stream.type << ' ' << stream.width << ' ' << stream.height << ' ' << stream.indexEntries << '\n';
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (const auto& [index, digest] : measured.blocks.digests) {
        out << "b " << index << ' ';
        for (const std::uint8_t byte : digest) out << hex[byte >> 4] << hex[byte & 0xF];
        out << '\n';
    }
    return out.str();
}

std::optional<ReadBlocks::Digest> digestOf(const std::string& text) {
    ReadBlocks::Digest digest{};
    if (text.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const auto [end, problem] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, digest[i], 16);
        if (problem != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return digest;
}

// The child's report: the measurement, or the file's own error. Anything else is no report.
std::optional<ProbedMedia> decodeReport(const std::string& report, std::int64_t& peak) {
    std::istringstream in(report);
    std::string first;
    if (!std::getline(in, first)) return std::nullopt;
    if (first.rfind("error ", 0) == 0) {
        int category = -1;
        const auto [end, problem] = std::from_chars(first.data() + 6, first.data() + first.size(), category);
        if (problem != std::errc() || category < 0 || category > static_cast<int>(MediaError::Category::audioTrack)) {
            return std::nullopt;
        }
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw MediaError(static_cast<MediaError::Category>(category), std::move(message));
    }
    if (first.rfind("ok ", 0) != 0) return std::nullopt;
    peak = number(first.c_str() + 3);
    if (peak < 0) return std::nullopt;
    ProbedMedia measured;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "s") {
            ProbedStream stream;
            if (!(fields >> stream.type >> stream.width >> stream.height >> stream.indexEntries)) return std::nullopt;
            measured.streams.push_back(stream);
        } else if (kind == "b") {
            std::int64_t index = -1;
            std::string text;
            if (!(fields >> index >> text) || index < 0) return std::nullopt;
            const auto digest = digestOf(text);
            if (!digest) return std::nullopt;
            measured.blocks.digests[index] = *digest;
        } else {
            return std::nullopt;
        }
    }
    return measured;
}

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

MediaError stoppedError(const std::string& name) {
    return {MediaError::Category::state, "Cannot open " + name + ": reading was stopped."};
}

}  // namespace

std::string tooComplexText(const std::string& name) { return name + " is too large or too complex to read."; }

std::string changedText(const std::string& name) { return name + " changed while it was being read."; }

std::filesystem::path mediaProbeExecutable() {
    if (const char* chosen = std::getenv("ZENTAVO_MEDIA_PROBE"); chosen != nullptr && *chosen != '\0') return chosen;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "zentavo-media-probe";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
#ifdef ZENTAVO_MEDIA_PROBE_BUILD_PATH
    return ZENTAVO_MEDIA_PROBE_BUILD_PATH;
#else
    return "/usr/libexec/zentavo/zentavo-media-probe";
#endif
}

ProbedMedia probeInChildProcess(const MediaSourceFile& file, const MediaReadPolicy& policy) {
    // Seconds of a child's work, waited for here.
    const ScopedBlockingCall blocking("probe a media file in a child process");
    const std::string name = file.name();
    if (policy.stop && policy.stop->load()) throw stoppedError(name);
    const std::filesystem::path executable = mediaProbeExecutable();
    const std::optional<FileState> before = fileStateOf(file.fd());
    const auto changed = [&] { return fileStateOf(file.fd()) != before; };

    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw MediaError(MediaError::Category::io, "Cannot check " + name + ": " + std::strerror(errno));
    }
    UniqueFd reportRead(ends[0]);
    UniqueFd reportWrite(ends[1]);
    // Above the numbers the child gets them as, so placing one cannot overwrite the other.
    UniqueFd media(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 10));
    UniqueFd report(::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, 10));
    reportWrite.reset();
    if (!media || !report) {
        throw MediaError(MediaError::Category::io, "Cannot check " + name + ": " + std::strerror(errno));
    }

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), media.get(), childMediaFd);
    posix_spawn_file_actions_adddup2(actions.get(), report.get(), childReportFd);
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto milliseconds = [](auto duration) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    };
    std::vector<std::string> arguments = {executable.string(),
                                          "--memory", std::to_string(policy.probeMemoryLimit),
                                          "--cpu", std::to_string(policy.probeProcessorLimit.count()),
                                          "--pixels", std::to_string(policy.maximumPixels),
                                          "--entries", std::to_string(policy.maximumIndexEntries),
                                          "--open-ms", milliseconds(policy.openTimeLimit),
                                          "--name", name};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (spawned != 0) {
        throw MediaError(MediaError::Category::io,
                         "Cannot check " + name + ": cannot start " + executable.string() + ": " + std::strerror(spawned));
    }
    ChildProcess child(pid);
    media.reset();
    report.reset();

    const auto deadline = std::chrono::steady_clock::now() + policy.probeTimeLimit;
    std::string text;
    bool tooCostly = false;
    bool stopped = false;
    bool moved = false;
    std::array<char, 4096> chunk{};
    while (true) {
        pollfd waiting{reportRead.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, watchIntervalMilliseconds);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t count = ::read(reportRead.get(), chunk.data(), chunk.size());
            if (count == 0) break;  // the child is done (or gone)
            if (count > 0) text.append(chunk.data(), static_cast<std::size_t>(count));
            if (text.size() > maximumReportBytes) {
                tooCostly = true;
                break;
            }
        }
        if (policy.stop && policy.stop->load()) {
            stopped = true;
            break;
        }
        if (changed()) {
            moved = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline || residentBytes(child.pid()) > policy.probeMemoryLimit) {
            tooCostly = true;
            break;
        }
    }
    if (stopped || tooCostly || moved) child.kill();
    const int status = child.wait();
    if (stopped) throw stoppedError(name);
    // Whatever the probe met, it met in bytes that are no longer the file's.
    if (moved || changed()) throw MediaError(MediaError::Category::io, changedText(name));
    const bool exited = WIFEXITED(status);
    if (!tooCostly && exited && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) {
        std::int64_t peak = 0;
        auto measured = decodeReport(text, peak);
        if (measured && WEXITSTATUS(status) == 0 && peak <= policy.probeMemoryLimit) {
            return std::move(*measured);
        }
    }
    // Killed for its cost, ended by a limit (SIGXCPU, an allocation refused) or crashed.
    throw MediaError(MediaError::Category::invalidInput, tooComplexText(name));
}

int runMediaProbe(int argc, char** argv, bool (*allocationFailed)()) {
    // Nothing the parent left open by mistake is reachable from here.
    ::close_range(childReportFd + 1, std::numeric_limits<unsigned>::max(), 0);
    MediaReadPolicy policy;
    std::string name = "file";
    std::int64_t memory = -1;
    std::int64_t processor = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--memory") memory = number(value);
        else if (option == "--cpu") processor = number(value);
        else if (option == "--pixels") policy.maximumPixels = number(value);
        else if (option == "--entries") policy.maximumIndexEntries = number(value);
        else if (option == "--open-ms") policy.openTimeLimit = std::chrono::milliseconds(number(value));
        else if (option == "--name") name = value;
    }
    if (memory <= 0 || processor <= 0 || policy.maximumPixels <= 0 || policy.maximumIndexEntries <= 0) return exitFailed;
    // SIGXCPU at the soft limit ends the probe; the hard limit a second later kills it.
    const rlimit cpu{static_cast<rlim_t>(processor), static_cast<rlim_t>(processor + 1)};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return exitFailed;
#ifndef ZENTAVO_SHADOW_MEMORY
    const rlimit space{static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
    if (::setrlimit(RLIMIT_AS, &space) != 0) return exitFailed;
#endif
    av_log_set_level(AV_LOG_QUIET);
    try {
        const MediaSourceFile file = MediaSourceFile::adopt(std::make_shared<const UniqueFd>(childMediaFd), name);
        const ProbedMedia measured = measureInThisProcess(file, policy);
        // FFmpeg drops an index it cannot allocate and reads on, so a probe that ran into its
        // memory limit may look like a success with part of the index, or none; opened in the
        // parent, the same bytes would build all of it.
        if (allocationFailed != nullptr && allocationFailed()) return exitOutOfMemory;
        writeAll(childReportFd, encodeReport(measured));
        return 0;
    } catch (const MediaError& error) {
        // FFmpeg reports a refused allocation as whatever it met next ("Invalid data ...").
        if (allocationFailed != nullptr && allocationFailed()) return exitOutOfMemory;
        writeAll(childReportFd, "error " + std::to_string(static_cast<int>(error.category())) + "\n" + error.message());
        return 1;
    } catch (const std::bad_alloc&) {
        return exitOutOfMemory;
    } catch (...) {
        return exitFailed;
    }
}

}  // namespace zentavo::platform
