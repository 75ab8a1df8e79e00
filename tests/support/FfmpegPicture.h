#pragma once

// What Debian's ffprobe and ffmpeg read in a picture file we wrote: the real peer of the preview's
// JPEG files.

#include "FfmpegAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TestSupport
{
struct PictureProbe_t
{
    std::string codec;   // ffprobe's codec_name
    std::string pixFmt;  // ffprobe's pix_fmt
    int width = 0;
    int height = 0;
};

inline PictureProbe_t ProbePicture(const std::filesystem::path& file)
{
    PictureProbe_t probe;
    for (const auto& [key, value] : ProbeFields(
             {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
              "stream=codec_name,pix_fmt,width,height", "-of", "default=noprint_wrappers=1", file.string()},
             file.parent_path()))
    {
        if (key == "codec_name")
            probe.codec = value;
        else if (key == "pix_fmt")
            probe.pixFmt = value;
        else if (key == "width")
            probe.width = std::atoi(value.c_str());
        else if (key == "height")
            probe.height = std::atoi(value.c_str());
    }
    return probe;
}

// ffmpeg decodes the picture into raw bytes of the pixel format `pixFmt` (ffmpeg's name).
inline std::string DecodePictureAs(const std::filesystem::path& file, const std::string& pixFmt)
{
    const std::filesystem::path out = file.parent_path() / (file.filename().string() + "." + pixFmt);
    const CommandResult result = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-f",
                                             "rawvideo", "-pix_fmt", pixFmt, out.string()},
                                            file.parent_path());
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadWhole(out);
}

// ffmpeg decodes the picture into planar 4:4:4 bytes: the luma plane, then Cb, then Cr.
inline std::string DecodePicture444(const std::filesystem::path& file)
{
    return DecodePictureAs(file, "yuv444p");
}
}  // namespace TestSupport
