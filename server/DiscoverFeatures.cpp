#include "DiscoverFeatures.h"

#include "CParam.h"

#include <log4cpp/Category.hh>

#include <string>

DiscoverFeatures& DiscoverFeatures::Instance()
{
    static DiscoverFeatures instance;
    return instance;
}

DiscoverFeatures::DiscoverFeatures() : m_Log(log4cpp::Category::getInstance("kvz.discoverfeatures"))
{
    for (auto& feature : m_Features)
        feature.store(STATE_UNKNOWN, std::memory_order_relaxed);
}

void DiscoverFeatures::Init()
{
    DiscoverBaseFeatures();
}

void DiscoverFeatures::DiscoverBaseFeatures()
{
    ZEL::CParam file;
    file.DeserializeFile(FEATURES_FILE);  // a missing or malformed file reads as null
    if (!file.KeyExists(BASE_FEATURES))
    {
        m_Log.error("%s unable to find BASE_FEATURES", __func__);
        return;
    }
    const ZEL::CParam& features = file[BASE_FEATURES];
    for (size_t i = 0; i < features.Length(); ++i)
    {
        const ZEL::CParam& entry = features[i];
        const uint32_t index = entry[FEATURE].ToUInt32(0);
        const std::string state = entry[SUPPORT_STATE].ToString("");
        if (index >= FEATURE_COUNT)
        {
            // The table holds features 0 to 7 only; a later list may name more than this software knows.
            m_Log.error("%s Feature %u of entry %s lies outside the feature table, ignored", __func__, index,
                        features.GetKey(i).c_str());
            continue;
        }
        State_e value = STATE_UNKNOWN;
        if (state == "Supported")
        {
            value = STATE_SUPPORTED;
        }
        else if (state == "Unsupported")
        {
            value = STATE_UNSUPPORTED;
        }
        else
        {
            m_Log.error("%s Unknown feature state", __func__);
        }
        m_Features[index].store(value, std::memory_order_relaxed);
    }
}

bool DiscoverFeatures::IsFeatureSupported(Feature_e feature) const
{
    const uint32_t number = feature;
    if (number >= FEATURE_COUNT)
    {
        m_Log.error("%s()%d: Searching for feature that does not exists: %d", __func__, __LINE__,
                    static_cast<int>(number));
        return false;
    }
    const bool supported = m_Features[number].load(std::memory_order_relaxed) == STATE_SUPPORTED;
    m_Log.debug("%s()%d: Feature %d is %s", __func__, __LINE__, static_cast<int>(number),
                supported ? "supported" : "not supported");
    return supported;
}
