#pragma once

// Reads a media file back with the ffprobe command, the way a user's tools would see it.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace zentavo::testing {

inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) {
        return output;
    }
    char chunk[65536];
    std::size_t count = 0;
    while ((count = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) {
        output.append(chunk, count);
    }
    return output;
}

// streams, format, packets (with flags "K" for key frames) and decoded video frames' types.
inline nlohmann::json probeMediaFile(const std::filesystem::path& file) {
    const std::string quoted = "'" + file.string() + "'";
    auto probe = nlohmann::json::parse(
        runCommand("ffprobe -v error -of json -show_format -show_streams -show_packets " + quoted), nullptr, false);
    auto frames = nlohmann::json::parse(
        runCommand("ffprobe -v error -of json -select_streams v:0 -show_entries frame=pict_type,key_frame " + quoted),
        nullptr, false);
    if (probe.is_discarded()) {
        return {};
    }
    probe["frames"] = frames.is_discarded() ? nlohmann::json::array() : frames["frames"];
    return probe;
}

// Number of video frames ffmpeg can decode from the file (0 when it cannot be read at all).
inline int decodableVideoFrames(const std::filesystem::path& file) {
    const auto output = runCommand("ffprobe -v quiet -of json -count_frames -select_streams v:0 "
                                   "-show_entries stream=nb_read_frames '" + file.string() + "'");
    const auto json = nlohmann::json::parse(output, nullptr, false);
    if (json.is_discarded() || !json.contains("streams") || json["streams"].empty()) {
        return 0;
    }
    return std::stoi(json["streams"][0].value("nb_read_frames", "0"));
}

}  // namespace zentavo::testing
