#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace log4cpp
{
class Category;
}

// Which of the eight base features this unit has, from the feature list the firmware provides. One
// object for the process: the root fills it once while it is built, before any component asks;
// the components then decide by it which objects they build.
class DiscoverFeatures
{
public:
    enum Feature_e : uint32_t
    {
        FEATURE_NONE = 0,                // no component asks for it
        FEATURE_JPEGXS_IPMX = 1,         // JPEG XS over IPMX (AV group 0)
        FEATURE_AVC_HEVC = 2,            // H.264/HEVC through the video codec unit (AV group 1)
        FEATURE_DANTE_AUDIO = 3,         // the Dante audio module
        FEATURE_COMPRESSED_AUDIO = 4,    // compressed-audio encode and decode services
        FEATURE_MODEL_ALIAS_FIRST = 5,   // the unit model is published through MODEL_ALIAS_MAP_1
        FEATURE_MODEL_ALIAS_SECOND = 6,  // ... else through MODEL_ALIAS_MAP_2
        FEATURE_RESERVED = 7,            // no component asks for it
    };

    static constexpr char BASE_FEATURES[] = "BaseFeatures";
    static constexpr char FEATURE[] = "Feature_e";
    static constexpr char SUPPORT_STATE[] = "SupportState";
    static constexpr char FEATURES_FILE[] = "/usr/share/subsystems/baseFeatures.json";

    static constexpr unsigned FEATURE_COUNT = 8;

    // The process's object, made on first use.
    static DiscoverFeatures& Instance();

    // Reads the feature list into the table. A list without "BaseFeatures" (also a missing or
    // unreadable file) leaves the table as it was.
    void Init();

    // True only for a feature the list marks "Supported"; false before Init.
    bool IsFeatureSupported(Feature_e feature) const;

    DiscoverFeatures(const DiscoverFeatures&) = delete;
    DiscoverFeatures& operator=(const DiscoverFeatures&) = delete;

protected:
    // Tests build their own objects; the process uses Instance().
    DiscoverFeatures();

private:
    enum State_e : int32_t
    {
        STATE_UNKNOWN = 0,  // not listed, or listed with a state that is not recognised
        STATE_SUPPORTED = 1,
        STATE_UNSUPPORTED = 3,
    };

    void DiscoverBaseFeatures();

    log4cpp::Category& m_Log;
    // Written once before the other components exist; atomic so that a late reader never races.
    std::array<std::atomic<int32_t>, FEATURE_COUNT> m_Features{};
};
