#pragma once

// The coded stream in the transmit ring of a simulated encoder, as its board's memory file holds
// it, and what Debian's ffprobe and ffmpeg read in it.

#include "CommandRun.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport
{
// The ring's place in the board memory and its write position register in the FPGA window.
constexpr uint64_t kEncoderRingBase = 0x87D000000;
constexpr uint32_t kEncoderRingSize = 0x1000000;
constexpr uint64_t kEncoderRingWritePos = 0x80000000 + 0x99038;

inline uint32_t EncoderRingWritePos(const std::filesystem::path& root)
{
    std::ifstream mem(root / "dev/mem", std::ios::binary);
    mem.seekg(std::streamoff(kEncoderRingWritePos));
    uint32_t word = 0;
    mem.read(reinterpret_cast<char*>(&word), sizeof word);
    return word % kEncoderRingSize;
}

// The ring's bytes from its start up to the write position (a stream not yet wrapped).
inline std::string EncoderRingBytes(const std::filesystem::path& root)
{
    const uint32_t end = EncoderRingWritePos(root);
    std::string bytes(end, '\0');
    std::ifstream mem(root / "dev/mem", std::ios::binary);
    mem.seekg(std::streamoff(kEncoderRingBase));
    mem.read(bytes.data(), std::streamsize(end));
    return bytes;
}

// ffprobe's fields of the first video stream of an elementary stream in `format` ("h264",
// "hevc"): codec_name, width, height, r_frame_rate; empty when it cannot read the file.
inline std::map<std::string, std::string> ProbeElementaryStream(const std::filesystem::path& file,
                                                                const std::string& format)
{
    const CommandResult result = RunCommand(
        {"ffprobe", "-v", "quiet", "-f", format, "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,r_frame_rate", "-of", "default=noprint_wrappers=1", file.string()},
        file.parent_path());
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

// The first `pictures` decoded pictures as packed RGB (BT.709 limited range in, full range out),
// one after the other.
inline std::string DecodeToRgb(const std::filesystem::path& file, const std::string& format, int pictures)
{
    const std::filesystem::path out = file.parent_path() / (file.filename().string() + ".rgb");
    const CommandResult result =
        RunCommand({"ffmpeg", "-v", "error", "-y", "-f", format, "-i", file.string(), "-frames:v",
                    std::to_string(pictures), "-vf", "scale=in_color_matrix=bt709:in_range=tv:out_range=pc",
                    "-f", "rawvideo", "-pix_fmt", "rgb24", out.string()},
                   file.parent_path());
    return result.status == 0 ? ReadWhole(out) : std::string();
}
}  // namespace TestSupport
