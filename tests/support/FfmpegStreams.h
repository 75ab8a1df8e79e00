#pragma once

// H.264 and HEVC elementary streams that Debian's ffmpeg makes (libx264, libx265) from its test
// source, and what ffprobe reads in them: the real peer of the stream parsers.

#include "CommandRun.h"

#include "VideoCodecInfo_t.h"
#include "VideoDefragmenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport
{
struct StreamRecipe_t
{
    std::string name;     // the file's name in the folder, also its label in test output
    bool hevc = false;
    std::string pixFmt = "yuv420p";  // yuv420p, yuv420p10le, yuv422p, yuv422p10le
    int bFrames = 0;
    bool interlaced = false;  // H.264 only: interlaced coding, top field first
    std::string size = "1920x1080";
    int rate = 60;
    int frames = 30;
    std::string rateText = "";  // a rate such as "60000/1001" in place of `rate`
    bool repeatHeaders = false;  // HEVC only: parameter sets before every intra picture
    std::string source = "";  // a lavfi graph of the picture in place of the test source
};

// The stream's file, made in `folder` unless it is there already.
inline std::filesystem::path MakeStream(const std::filesystem::path& folder, const StreamRecipe_t& recipe)
{
    const std::filesystem::path file = folder / recipe.name;
    if (std::filesystem::exists(file))
        return file;
    const std::string rate = recipe.rateText.empty() ? std::to_string(recipe.rate) : recipe.rateText;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     recipe.source.empty() ? "testsrc2=size=" + recipe.size + ":rate=" + rate
                                                           : recipe.source,
                                     "-frames:v", std::to_string(recipe.frames), "-pix_fmt", recipe.pixFmt};
    if (recipe.hevc)
    {
        argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                 "log-level=error:keyint=20:bframes=" + std::to_string(recipe.bFrames) +
                                     (recipe.repeatHeaders ? ":repeat-headers=1" : ""),
                                 "-f", "hevc"});
    }
    else
    {
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-bf",
                                 std::to_string(recipe.bFrames)});
        if (recipe.interlaced)
            argv.insert(argv.end(), {"-flags", "+ildct+ilme", "-x264-params", "interlaced=1:tff=1"});
        argv.insert(argv.end(), {"-f", "h264"});
    }
    argv.push_back(file.string());
    const auto result = RunCommand(argv, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    return file;
}

struct StreamProbe_t
{
    std::map<std::string, std::string> stream;  // width, height, profile, level, r_frame_rate, pix_fmt, field_order
    std::map<char, int> pictTypes;              // decoded frames of each type (I, P, B)
    int frames = 0;
};

// ffprobe's reading of a stream file.
inline StreamProbe_t ProbeStream(const std::filesystem::path& file, const std::filesystem::path& scratch)
{
    StreamProbe_t probe;
    const auto fields = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=width,height,profile,level,r_frame_rate,pix_fmt,field_order", "-of",
                                    "default=nw=1", file.string()},
                                   scratch);
    EXPECT_EQ(fields.status, 0) << fields.err;
    std::istringstream lines(fields.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            probe.stream[line.substr(0, eq)] = line.substr(eq + 1);
    const auto frames = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=pict_type", "-of", "csv=p=0", file.string()},
                                   scratch);
    EXPECT_EQ(frames.status, 0) << frames.err;
    std::istringstream types(frames.out);
    for (std::string line; std::getline(types, line);)
        if (!line.empty())
        {
            ++probe.pictTypes[line[0]];
            ++probe.frames;
        }
    return probe;
}
// The stream's access units, cut by our own defragmenter (its tests compare it with ffprobe).
inline std::vector<std::string> AccessUnits(const std::string& bytes, bool hevc)
{
    std::unique_ptr<Vzm::VideoDefragmenter> defragmenter;
    if (hevc)
        defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
    else
        defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
    std::vector<std::string> units;
    defragmenter->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::AccessUnit&)>::FromCallable(
        [&](const Vzm::AccessUnit& unit) { units.emplace_back(reinterpret_cast<const char*>(unit.GetData()), unit.GetSize()); }));
    defragmenter->PutFragment(Vzm::Fragment(
        QW::CSlice<uint8_t>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), bytes.size()), Vzm::Pcr(0)));
    defragmenter->Flush();
    return units;
}

// ffprobe's names of what the stream parsers report.
inline std::string FfprobeProfile(Vzm::VideoCodecInfo_t::Profile_e profile)
{
    switch (profile)
    {
        case Vzm::VideoCodecInfo_t::PROFILE_AVC_CONSTRAINED_BASELINE:
            return "Constrained Baseline";
        case Vzm::VideoCodecInfo_t::PROFILE_AVC_MAIN:
        case Vzm::VideoCodecInfo_t::PROFILE_HEVC_MAIN:
            return "Main";
        case Vzm::VideoCodecInfo_t::PROFILE_AVC_HIGH:
            return "High";
        case Vzm::VideoCodecInfo_t::PROFILE_AVC_HIGH10:
            return "High 10";
        case Vzm::VideoCodecInfo_t::PROFILE_AVC_HIGH422:
            return "High 4:2:2";
        case Vzm::VideoCodecInfo_t::PROFILE_HEVC_MAIN10:
            return "Main 10";
        case Vzm::VideoCodecInfo_t::PROFILE_HEVC_MAIN422:
        case Vzm::VideoCodecInfo_t::PROFILE_HEVC_MAIN422_10:
        case Vzm::VideoCodecInfo_t::PROFILE_HEVC_RANGE_EXTENSION:
            return "Rext";
        default:
            return "profile " + std::to_string(profile);
    }
}

// ffprobe's level number: tenths for H.264, thirtieths for HEVC.
inline std::string FfprobeLevel(Vzm::VideoCodecInfo_t::Level_e level, bool hevc)
{
    static const std::pair<Vzm::VideoCodecInfo_t::Level_e, int> TENTHS[] = {
        {Vzm::VideoCodecInfo_t::LEVEL_3, 30}, {Vzm::VideoCodecInfo_t::LEVEL_3_1, 31}, {Vzm::VideoCodecInfo_t::LEVEL_3_2, 32}, {Vzm::VideoCodecInfo_t::LEVEL_4, 40}, {Vzm::VideoCodecInfo_t::LEVEL_4_1, 41},
        {Vzm::VideoCodecInfo_t::LEVEL_4_2, 42}, {Vzm::VideoCodecInfo_t::LEVEL_5, 50}, {Vzm::VideoCodecInfo_t::LEVEL_5_1, 51}, {Vzm::VideoCodecInfo_t::LEVEL_5_2, 52}};
    for (const auto& [value, tenths] : TENTHS)
        if (value == level)
            return std::to_string(hevc ? tenths * 3 : tenths);
    return "level " + std::to_string(level);
}

inline std::string FfprobePixFmt(Vzm::PictureInfo_t::PixelFormat_e format)
{
    switch (format)
    {
        case Vzm::PictureInfo_t::PIXEL_FORMAT_NV12:
            return "yuv420p";
        case Vzm::PictureInfo_t::PIXEL_FORMAT_P010:
            return "yuv420p10le";
        case Vzm::PictureInfo_t::PIXEL_FORMAT_NV16:
            return "yuv422p";
        case Vzm::PictureInfo_t::PIXEL_FORMAT_P210:
            return "yuv422p10le";
        default:
            return "format " + std::to_string(format);
    }
}

}  // namespace TestSupport
