#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::test {

// The first audio track of a file as 48 kHz mono float, decoded by the ffmpeg command line; empty
// when ffmpeg cannot read it.
inline std::vector<float> decodeAudio(const std::filesystem::path& file) {
    std::vector<float> samples;
    const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -map 0:a:0 -ac 1 -ar 48000 -f f32le - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return samples;
    float block[4096];
    for (;;) {
        const std::size_t read = std::fread(block, sizeof(float), 4096, pipe.get());
        samples.insert(samples.end(), block, block + read);
        if (read < 4096) break;
    }
    return samples;
}

}  // namespace zentavo::test
