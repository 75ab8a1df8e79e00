// The PCM half of our tinyalsa stand-in on the real alsa-lib: streams of cards that are not there
// fail cleanly, with a reason, and every call on them fails safely.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Path.h"
#include "tinyalsa_mixer.h"
#include "tinyalsa_pcm.h"

namespace
{
pcm_config Config()
{
    pcm_config config;
    config.channels = 2;
    config.rate = 48000;
    config.period_size = 1024;
    config.period_count = 4;
    config.format = PCM_FORMAT_S16_LE;
    config.start_threshold = 1024;
    config.stop_threshold = 4096;
    config.silence_threshold = 4096;
    return config;
}

void ExpectClosed(pcm* stream)
{
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(pcm_is_ready(stream));
    EXPECT_NE(std::string(pcm_get_error(stream)), "");
    EXPECT_EQ(pcm_get_buffer_size(stream), 0u);
    EXPECT_LT(pcm_prepare(stream), 0);
    EXPECT_LT(pcm_wait(stream, 0), 0);
    unsigned char buffer[64];
    EXPECT_LT(pcm_readi(stream, buffer, 16), 0);
    EXPECT_LT(pcm_writei(stream, buffer, 16), 0);
    EXPECT_EQ(pcm_close(stream), 0);
}

// On the machine itself (the board root "/"), a card number no machine has.
TEST(TinyalsaPcm, ACardThatIsNotThereFailsCleanly)
{
    const pcm_config config = Config();
    ExpectClosed(pcm_open(31, 0, PCM_IN | PCM_MMAP | PCM_NONBLOCK, &config));
    ExpectClosed(pcm_open(31, 7, PCM_OUT | PCM_MMAP | PCM_NONBLOCK, &config));
    EXPECT_EQ(mixer_open(31), nullptr);
    EXPECT_LT(mixer_subscribe_events(nullptr, 1), 0);
    EXPECT_LT(mixer_wait_event(nullptr, 0), 0);
    mixer_ctl_event event{};
    EXPECT_LT(mixer_read_event(nullptr, &event), 0);
}

// Under a test's board root no card of the machine opens; a configuration that cannot be met
// opens nothing either.
TEST(TinyalsaPcm, NothingOpensUnderATestRootOrWithoutAConfiguration)
{
    const pcm_config config = Config();
    {
        QW::Path::CScopedRoot root;
        ExpectClosed(pcm_open(0, 0, PCM_IN | PCM_MMAP | PCM_NONBLOCK, &config));
    }
    ExpectClosed(pcm_open(0, 0, PCM_IN, nullptr));
    pcm_config bad = config;
    bad.format = PCM_FORMAT_INVALID;
    ExpectClosed(pcm_open(0, 0, PCM_IN, &bad));
    EXPECT_LT(pcm_close(nullptr), 0);
    EXPECT_FALSE(pcm_is_ready(nullptr));
}

TEST(TinyalsaPcm, FrameSizesFollowTheFormat)
{
    const struct
    {
        pcm_format format;
        unsigned int bits;
    } cases[] = {{PCM_FORMAT_S8, 8}, {PCM_FORMAT_S16_LE, 16}, {PCM_FORMAT_S24_LE, 32}, {PCM_FORMAT_S32_LE, 32},
                 {PCM_FORMAT_INVALID, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pcm_format_to_bits(c.format), c.bits) << c.format;
    QW::Path::CScopedRoot root;
    pcm_config config = Config();
    config.format = PCM_FORMAT_S24_LE;
    pcm* stream = pcm_open(0, 0, PCM_IN, &config);
    EXPECT_EQ(pcm_frames_to_bytes(stream, 4096), 4096u * 2 * 4);
    pcm_close(stream);
}
}  // namespace
