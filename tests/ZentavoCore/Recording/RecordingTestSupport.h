#pragma once

#include "Foundation/Concurrency/DrivenLoop.h"

#include <asio/awaitable.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zentavo::testing {

// Runs `command` through the shell; true when it exits with status 0.
inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Makes an MP4 with the ffmpeg command: `inputs` are ffmpeg's input and encoding arguments.
inline bool makeMovie(const std::filesystem::path& file, const std::string& arguments) {
    return run("ffmpeg -nostdin -hide_banner -v error -y " + arguments + " '" + file.string() + "'");
}

}  // namespace zentavo::testing
