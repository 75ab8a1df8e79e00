#pragma once

// What Debian's ffprobe and ffmpeg read in an audio file we wrote: the real peer of the audio
// encode path (ADTS streams, raw PCM dumps).

#include "CommandRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
// The KEY=VALUE lines that ffprobe's "-of default=noprint_wrappers=1" prints for argv, in order.
inline std::vector<std::pair<std::string, std::string>> ProbeFields(const std::vector<std::string>& argv,
                                                                    const std::filesystem::path& scratch)
{
    const CommandResult result = RunCommand(argv, scratch);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return fields;
}

struct AudioProbe_t
{
    std::string codec;  // ffprobe's codec_name
    std::string profile;
    int sampleRate = 0;
    int channels = 0;
    long frames = -1;  // frames ffprobe decoded
};

// ffprobe on `file`; `input` are the options before -i ("-f", "s32le", ... for raw samples).
inline AudioProbe_t ProbeAudio(const std::filesystem::path& file, const std::vector<std::string>& input = {})
{
    std::vector<std::string> argv = {"ffprobe",
                                     "-v",
                                     "error",
                                     "-count_frames",
                                     "-select_streams",
                                     "a:0",
                                     "-show_entries",
                                     "stream=codec_name,profile,sample_rate,channels,nb_read_frames",
                                     "-of",
                                     "default=noprint_wrappers=1"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.push_back(file.string());
    AudioProbe_t probe;
    for (const auto& [key, value] : ProbeFields(argv, file.parent_path()))
    {
        if (key == "codec_name")
            probe.codec = value;
        else if (key == "profile")
            probe.profile = value;
        else if (key == "sample_rate")
            probe.sampleRate = std::atoi(value.c_str());
        else if (key == "channels")
            probe.channels = std::atoi(value.c_str());
        else if (key == "nb_read_frames")
            probe.frames = std::atol(value.c_str());
    }
    return probe;
}

// ffmpeg decodes `file` into interleaved two-channel floats at its own rate.
inline std::vector<float> DecodeAudio(const std::filesystem::path& file,
                                      const std::vector<std::string>& input = {})
{
    const std::filesystem::path out = file.parent_path() / (file.filename().string() + ".f32");
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-i", file.string(), "-f", "f32le", "-ac", "2", out.string()});
    const CommandResult result = RunCommand(argv, file.parent_path());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string bytes = ReadWhole(out);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Debian's ffmpeg encodes a sine of `frequency` Hz (ffmpeg's own level, 1/8 of full scale) into an
// ADTS AAC file `file`: `seconds` long, at `rate` Hz, `channels` channels. The status is checked.
inline void EncodeAdtsTone(const std::filesystem::path& file, int rate, int channels, double seconds = 1.0,
                           int frequency = 1000)
{
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
                        ":duration=" + std::to_string(seconds),
                    "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "192k", "-f", "adts", file.string()},
                   file.parent_path());
    EXPECT_EQ(made.status, 0) << made.err;
}

// The ADTS frames of a file, each as its bytes (header included); what follows a frame that is no
// ADTS frame or runs past the end is left out, with a failure.
inline std::vector<std::vector<uint8_t>> AdtsFrames(const std::filesystem::path& file)
{
    const std::string stream = ReadWhole(file);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + 7 <= stream.size();)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
        const size_t length = (size_t(p[3] & 3) << 11) | (size_t(p[4]) << 3) | (p[5] >> 5);
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || length < 7 || at + length > stream.size())
        {
            ADD_FAILURE() << "no ADTS frame at byte " << at << " of " << file;
            break;
        }
        frames.emplace_back(p, p + length);
        at += length;
    }
    return frames;
}

// The root mean square of one channel of interleaved two-channel samples, after `skip` frames.
inline double Rms(const std::vector<float>& interleaved, size_t channel = 0, size_t skip = 4096)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 2 * skip + channel; i < interleaved.size(); i += 2)
    {
        sum += double(interleaved[i]) * interleaved[i];
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / double(count));
}

// The frequency of a tone in one channel of interleaved two-channel samples: rising zero
// crossings per second, counted after the first `skip` frames.
inline double ToneFrequency(const std::vector<float>& interleaved, int rate, size_t skip = 4096)
{
    size_t crossings = 0;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = 2 * (skip + 1); i < interleaved.size(); i += 2)
    {
        if (interleaved[i - 2] < 0.0f && interleaved[i] >= 0.0f)
        {
            if (crossings == 0)
                first = i / 2;
            last = i / 2;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}
}  // namespace TestSupport
