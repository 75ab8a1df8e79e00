// The tag vocabulary against a transcription kept apart from the code
// (tests/fixtures/nmos/tags.tsv), and the shape the node's code relies on.

#include "NmosSubsystemController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using N = NmosSubsystemController;

struct Row_t
{
    int key;
    int kind;
    std::string name;
    bool registered;
    std::string decoder;
    std::string encoder;
};

std::vector<Row_t> Transcription()
{
    std::ifstream in(std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/nmos/tags.tsv");
    std::vector<Row_t> rows;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell == "-" ? "" : cell);
        EXPECT_TRUE(fields.size() == 3 || fields.size() == 5) << line;
        const bool registered = fields.size() == 5;
        rows.push_back({std::stoi(fields[0]), std::stoi(fields[1]), fields[2], registered,
                        registered ? fields[3] : "", registered ? fields[4] : ""});
    }
    return rows;
}

const std::string* Label(N::TagType_e kind, N::TagsKey_e key, UnitMode_e mode)
{
    const auto keys = N::m_TagsRegisterMap.find(kind);
    if (keys == N::m_TagsRegisterMap.end())
        return nullptr;
    const auto modes = keys->second.find(key);
    if (modes == keys->second.end())
        return nullptr;
    const auto label = modes->second.find(mode);
    return label == modes->second.end() ? nullptr : &label->second;
}

TEST(NmosTagTablesTest, MatchTheTranscriptionNameForNameAndLabelForLabel)
{
    const std::vector<Row_t> rows = Transcription();
    ASSERT_EQ(rows.size(), 173u);
    size_t registered = 0;
    for (const Row_t& row : rows)
    {
        const auto kind = N::TagType_e(row.kind);
        const auto key = N::TagsKey_e(row.key);
        ASSERT_TRUE(N::m_TagsKeyMap.count(kind)) << row.key;
        const auto& names = N::m_TagsKeyMap.at(kind);
        ASSERT_TRUE(names.count(key)) << row.key << " " << row.name;
        EXPECT_EQ(names.at(key), row.name) << row.key;

        const std::string* decoder = Label(kind, key, UNIT_MODE_DECODER);
        const std::string* encoder = Label(kind, key, UNIT_MODE_ENCODER);
        EXPECT_EQ(decoder != nullptr, row.registered) << row.name;
        EXPECT_EQ(encoder != nullptr, row.registered) << row.name;
        if (decoder && encoder)
        {
            EXPECT_EQ(*decoder, row.decoder) << row.name;
            EXPECT_EQ(*encoder, row.encoder) << row.name;
            ++registered;
        }
    }
    EXPECT_EQ(registered, 161u);
}

TEST(NmosTagTablesTest, KindsAreDenseAndEveryRegisteredKeyHasBothModes)
{
    struct Kind_t
    {
        N::TagType_e kind;
        int first;
        int last;
        size_t registered;
    };
    const Kind_t kinds[] = {
        {N::TAG_TYPE_DEVICE, 0, 105, 96},
        {N::TAG_TYPE_STREAM, 106, 114, 7},
        {N::TAG_TYPE_VIDEO, 115, 148, 34},
        {N::TAG_TYPE_AUDIO, 149, 172, 24},
    };
    ASSERT_EQ(N::m_TagsKeyMap.size(), 4u);
    ASSERT_EQ(N::m_TagsRegisterMap.size(), 4u);
    std::set<std::string> allNames;
    for (const Kind_t& k : kinds)
    {
        const auto& names = N::m_TagsKeyMap.at(k.kind);
        ASSERT_EQ(names.size(), size_t(k.last - k.first + 1)) << k.kind;
        EXPECT_EQ(names.begin()->first, k.first);
        EXPECT_EQ(names.rbegin()->first, k.last);
        for (const auto& [key, name] : names)
            allNames.insert(name);

        const auto& keys = N::m_TagsRegisterMap.at(k.kind);
        EXPECT_EQ(keys.size(), k.registered) << k.kind;
        for (const auto& [key, modes] : keys)
        {
            EXPECT_TRUE(names.count(key)) << key;
            ASSERT_EQ(modes.size(), 2u) << key;
            EXPECT_TRUE(modes.count(UNIT_MODE_DECODER) && modes.count(UNIT_MODE_ENCODER)) << key;
        }
    }
    EXPECT_EQ(allNames.size(), 173u);  // names are unique too
}

TEST(NmosTagTablesTest, ModeSpecificVariablesOfTheEdgeTags)
{
    struct Case_t
    {
        N::TagType_e kind;
        N::TagsKey_e key;
        const char* name;
        const char* decoder;
        const char* encoder;
    };
    const Case_t cases[] = {
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_DEVICE_TEST_MODE_CTL, "deviceTestModeCtl", "testmodedecodeEnable",
         "testmodeencodeEnable"},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_HDMI_OUTPUT_TRANSMITTER, "hdmiOutputTransmitter", "hdmioutputHdcpType", ""},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_HDMI_MONIT_TRANSMITTER, "hdmiMonitTransmitter", "", "hdmioutputHdcpType"},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_DEVICE_SERIAL_NIC, "deviceSerialNic", "", ""},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_HDMI_HDR_PASS_THROUGH, "hdmiHdrPassThrough", "", ""},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_VIDEOWALL_MODE, "videowallMode", "videowallMode", ""},
        {N::TAG_TYPE_DEVICE, N::TAGS_KEY_VIDEO_WALL_MATRIX_SIZE, "videoWallMatrixSize", "videowallMatrix", ""},
        {N::TAG_TYPE_STREAM, N::TAGS_KEY_STREAM_DST_PORT, "streamDstPort", "ipmxinputPort",
         "ipmxoutputDestinationPort"},
        {N::TAG_TYPE_VIDEO, N::TAGS_KEY_VIDEO_HDCP_RIV, "videoHdcpRiv", "", "hdcpipsenderVideoRiv"},
        {N::TAG_TYPE_AUDIO, N::TAGS_KEY_AUDIO_INPUT_HDCP_PORT, "audioInputHdcpPort", "hdcpipreceiverAudioPort", ""},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(N::m_TagsKeyMap.at(c.kind).at(c.key), c.name);
        EXPECT_EQ(N::m_TagsRegisterMap.at(c.kind).at(c.key).at(UNIT_MODE_DECODER), c.decoder) << c.name;
        EXPECT_EQ(N::m_TagsRegisterMap.at(c.kind).at(c.key).at(UNIT_MODE_ENCODER), c.encoder) << c.name;
    }

    // An encoder has no variable for the subscription ids, the IGMP version, the connect trigger
    // and the video wall; a decoder none for the HDCP secrets and the encoder settings.
    const auto& device = N::m_TagsRegisterMap.at(N::TAG_TYPE_DEVICE);
    for (int key : {21, 23, 31, 32, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90})
        EXPECT_EQ(device.at(N::TagsKey_e(key)).at(UNIT_MODE_ENCODER), "") << key;
    const auto& video = N::m_TagsRegisterMap.at(N::TAG_TYPE_VIDEO);
    const auto& audio = N::m_TagsRegisterMap.at(N::TAG_TYPE_AUDIO);
    for (int key : {126, 127, 128, 140, 141, 142})
        EXPECT_EQ(video.at(N::TagsKey_e(key)).at(UNIT_MODE_DECODER), "") << key;
    for (int key : {157, 158, 163, 164, 165})
        EXPECT_EQ(audio.at(N::TagsKey_e(key)).at(UNIT_MODE_DECODER), "") << key;
}
}  // namespace
