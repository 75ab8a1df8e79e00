// The front-panel keys of a running root, on the manual clock: the reset key polled every second
// through its sysfs value file, the OSD key's edges injected through the GPIO event handler's
// poll-file seam.

#include "RootTestSupport.h"
#include "VideoProcessFpgaHal.h"

#include "../LogCapture.h"
#include "../hal/GpioTestSupport.h"

#include "GpioEventHandler.h"
#include "LedController.h"
#include "TicoxsDecoder.h"
#include "TicoxsEncoder.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using RootTest::RootFixture;

constexpr const char* ROOT_LOG = "kvz.KorvalenServer";
// The sysfs numbers of the reset key (MIO 30) and the OSD key (MIO 35).
constexpr unsigned RESET_KEY_GPIO = 364;
constexpr unsigned OSD_KEY_GPIO = 369;
constexpr uint32_t ID_LED_ON_BIT = 1u << 21;

GpioTest::CEdgeLine* s_OsdLine = nullptr;
int OpenOsdLine(const std::string& path)
{
    return s_OsdLine != nullptr && path.find("gpio369") != std::string::npos ? s_OsdLine->Watched() : -1;
}

class RootKeysTest : public RootFixture
{
protected:
    void SetUp() override
    {
        RootFixture::SetUp();
        ASSERT_TRUE(BoardFiles::Put("/sys/class/gpio/export", ""));
        for (unsigned number : {RESET_KEY_GPIO, OSD_KEY_GPIO})
        {
            const std::string folder = "/sys/class/gpio/gpio" + std::to_string(number);
            ASSERT_TRUE(BoardFiles::Put(folder + "/direction", "in\n"));
            ASSERT_TRUE(BoardFiles::Put(folder + "/edge", "none\n"));
            ASSERT_TRUE(BoardFiles::Put(folder + "/value", "1\n"));
        }
        s_OsdLine = &m_OsdLine;
        m_PreviousOpener = GpioEventHandler::SetPollFileOpener(&OpenOsdLine);
    }
    void TearDown() override
    {
        RootFixture::TearDown();
        GpioEventHandler::SetPollFileOpener(m_PreviousOpener);
        s_OsdLine = nullptr;
    }

    // Builds the root on the manual clock with its boot-configuration writes succeeding.
    void BuildOnManualClock()
    {
        OnManualClock([this] { Build(true); });
        // The root schedule's first work waits on the clock (the HDMI output pulses its chips'
        // reset lines): it runs to its end before the clock jumps.
        OnManualClock(
            [this]
            {
                std::promise<void> ran;
                m_Server->GetSchedule().AddEvent(
                    QW::CFunctor<void()>::FromCallable([&ran] { ran.set_value(); }), 0, false);
                ran.get_future().wait();
            });
        // The saved-values writer is done, so the clock is advanced below only for the root's own work.
        QW::Clock::AdvanceMs(60000);
        Engine().WaitForEvents();
        // The start's work on the root schedule runs to its end, the waits it makes on the clock
        // (the analog audio port's switch) passed.
        OnManualClock([this] { Settle(); });
        // The input's first format reaches the encoders, whose commit pulses the JPEG XS core's
        // reset lines on the root schedule: that is passed too before a test's own timing starts.
        OnManualClock(
            [this]
            {
                for (int i = 0; i < 10000 && (!JpegXsResetPulsed() || JpegXsResetPulsing()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Settle();
            });
        // The controllers' first status publications (the formats of the input, the encoders and
        // the output) and what they make the processing path and the HDMI output do (their commits
        // wait on the clock: the generator's and the chips' reset pulses) are over before a test
        // begins.
        for (int step = 0; step < 100; ++step)
        {
            QW::Clock::AdvanceMs(100);
            Engine().WaitForEvents();
            OnManualClock([this] { Settle(); });
        }
        m_Runner.Clear();
    }

    static void SetKey(unsigned gpio, const char* level)
    {
        ASSERT_TRUE(BoardFiles::Put("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value", level));
    }

    // Runs what the root schedule has due now. The waits the reset's work makes on the clock (the
    // boot-configuration partition settling after its sync, the boot image after its relink) are
    // passed in steps, as are the JPEG XS cores' reset pulses and the video generator's reset pulse
    // of the processing path's commit; the clock stands still otherwise.
    void Settle()
    {
        // Twice: work that a due event adds to run at once (the OSD's hiding) comes after the first.
        for (int round = 0; round < 2; ++round)
        {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> ran = done->get_future();
            m_Server->GetSchedule().AddEvent(
                QW::CFunctor<void()>::FromCallable([done] { done->set_value(); }), 0, false);
            while (ran.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            {
                const std::vector<std::string> programs = m_Runner.Programs();
                const bool generatorPulsing = m_Store.Word(VideoProcessFpgaHal::REG_GENERATOR_RESET) == 1;
                if ((!programs.empty() &&
                     (programs.back() == "/bin/sync" || programs.back() == "/usr/sbin/default")) ||
                    JpegXsResetPulsing() || generatorPulsing)
                    QW::Clock::AdvanceMs(10);
            }
        }
    }
    // A JPEG XS core's reset line is held up while its pulse waits on the clock: the encoder's
    // commit of the values a reset restores pulses them on the root schedule.
    static constexpr uint32_t kJpegXsResetLines[] = {TicoxsEncoder::RESET_1, TicoxsEncoder::RESET_2,
                                                     TicoxsEncoder::RESET_3, TicoxsDecoder::RESET_1,
                                                     TicoxsDecoder::RESET_2};
    bool JpegXsResetPulsing() const
    {
        for (uint32_t line : kJpegXsResetLines)
            if (m_Store.Word(line) == 1)
                return true;
        return false;
    }
    bool JpegXsResetPulsed() const
    {
        for (uint32_t line : kJpegXsResetLines)
            if (!m_Store.WritesTo(line).empty())
                return true;
        return false;
    }
    void Poll()
    {
        QW::Clock::AdvanceMs(KorvalenServer::RESET_KEY_POLL_MS);
        Settle();
    }

    uint32_t IdLedBit() const { return m_Store.Word(LedController::LED_REGISTER) & ID_LED_ON_BIT; }

    GpioTest::CEdgeLine m_OsdLine;
    GpioEventHandler::PollFileOpener_t m_PreviousOpener = nullptr;
};

TEST_F(RootKeysTest, ResetKeyHeldForThreePollsResetsAndRestartsTheUnitOnce)
{
    QW::Clock::CManualScope clock;
    BuildOnManualClock();
    Write("datetimeTimeZone", ".0", "Asia/Tokyo");  // a stored setting, back to "UTC" after a reset
    QW::Clock::AdvanceMs(60000);
    Engine().WaitForEvents();
    Settle();
    m_Runner.Clear();
    LogCapture log(ROOT_LOG);
    const std::string pressed = "DEBUG The reset key button is pressed, factory reset and restart unit.";
    // What each program found when it started: the log line, the flag and the reset of the stored
    // settings.
    std::mutex mutex;
    std::vector<std::string> seen;
    m_Runner.SetHook(
        [&](const std::string& program)
        {
            const std::vector<std::string> lines = log.Lines();
            const bool logged = std::find(lines.begin(), lines.end(), pressed) != lines.end();
            const bool flagged =
                ReadBoardFile("/media/bootconf/boot_caused_by_reset", "none") == "boot_caused_by_reset=1\n\n";
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(program + (logged ? " logged " : " - ") + Value("datetimeTimeZone") +
                           (flagged ? " flag" : " -"));
        });

    LinkImage("lite_receive.bit");
    SetKey(RESET_KEY_GPIO, "0");
    Poll();
    Poll();
    EXPECT_TRUE(m_Runner.Programs().empty()) << "two polls are not enough";
    Poll();
    const std::vector<std::string> action = {
        "/bin/mount logged Asia/Tokyo -",       "/bin/sync logged Asia/Tokyo flag",
        "/bin/umount logged Asia/Tokyo flag",   "/usr/sbin/default logged UTC flag",
        "/usr/sbin/reboot.sh& logged UTC flag",
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen, action);
    }
    EXPECT_EQ(ReadBoardFile("/media/bootconf/boot_caused_by_reset"), "boot_caused_by_reset=1\n\n");
    // The factory reset linked the encoder's image.
    EXPECT_EQ(LinkedImage(), "lite_transmit.bit");

    // The count starts again: the polls that fell due meanwhile and those after do nothing.
    SetKey(RESET_KEY_GPIO, "1");
    Poll();
    SetKey(RESET_KEY_GPIO, "0");
    Poll();
    Poll();
    EXPECT_EQ(m_Runner.Programs().size(), action.size());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), pressed), 1);
    m_Runner.SetHook({});
}

TEST_F(RootKeysTest, ResetKeyReleasedBeforeTheThirdPollStartsCountingAgain)
{
    QW::Clock::CManualScope clock;
    BuildOnManualClock();
    // Levels at successive polls: a poll that reads anything but 0, or cannot read, is a release.
    struct Case_t
    {
        std::vector<const char*> levels;
        size_t actions;
    };
    const Case_t cases[] = {
        {{"0", "0", "1"}, 0},          {{"0", "0", "1", "0", "0"}, 0}, {{"0", "0", "x", "0", "0", "0"}, 1},
        {{"0", "0", "", "0", "0"}, 0}, {{"1", "0", "0", "0"}, 1},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.levels.begin(), c.levels.end())));
        m_Runner.Clear();
        for (const char* level : c.levels)
        {
            SetKey(RESET_KEY_GPIO, level);
            Poll();
        }
        const std::vector<std::string> programs = m_Runner.Programs();
        EXPECT_EQ(std::count(programs.begin(), programs.end(), "/usr/sbin/reboot.sh&"), long(c.actions));
        SetKey(RESET_KEY_GPIO, "1");
        Poll();
    }
}

TEST_F(RootKeysTest, OsdKeyEdgeOnTheGpioEventsShowsTheDisplay)
{
    QW::Clock::CManualScope clock;
    BuildOnManualClock();
    LogCapture log(ROOT_LOG);
    SetKey(OSD_KEY_GPIO, "0");
    ASSERT_TRUE(m_OsdLine.RaiseEdge());
    ASSERT_TRUE(log.WaitForLine("KEY 35 val 0"));
    // The check is armed on the GPIO event thread right after its line; the display comes on at
    // the first check once it is.
    for (int step = 0; step < 1000 && IdLedBit() == 0; ++step)
    {
        QW::Clock::AdvanceMs(KorvalenServer::OSD_KEY_DEBOUNCE_MS);
        Settle();
    }
    EXPECT_EQ(IdLedBit(), ID_LED_ON_BIT);
    EXPECT_TRUE(log.WaitForLine("Turn On OSD"));
}

// The key's edges as the GPIO event thread hands them over, one at a time.
TEST_F(RootKeysTest, OsdKeyPressShowsTheIdentifyLedForFifteenSecondsAndASecondPressHidesIt)
{
    QW::Clock::CManualScope clock;
    BuildOnManualClock();
    LogCapture log(ROOT_LOG);
    LogCapture osd("osdgenerator");
    auto press = [&]
    {
        SetKey(OSD_KEY_GPIO, "0");
        m_Server->CheckKeyProcess(KorvalenServer::OSD_KEY_PIN_NUM, KorvalenServer::KEY_PRESSED);
    };

    press();
    // Still pressed when the bounce time is over: shown.
    QW::Clock::AdvanceMs(KorvalenServer::OSD_KEY_DEBOUNCE_MS - 1);
    Settle();
    EXPECT_EQ(IdLedBit(), 0u);
    QW::Clock::AdvanceMs(1);
    Settle();
    EXPECT_EQ(IdLedBit(), ID_LED_ON_BIT);
    QW::Clock::AdvanceMs(KorvalenServer::OSD_SHOWN_MS - 1);
    Settle();
    EXPECT_EQ(IdLedBit(), ID_LED_ON_BIT);
    QW::Clock::AdvanceMs(1);
    Settle();
    EXPECT_EQ(IdLedBit(), 0u);

    // Two presses a second apart: on after the first, off right after the second.
    press();
    QW::Clock::AdvanceMs(KorvalenServer::OSD_KEY_DEBOUNCE_MS);
    Settle();
    EXPECT_EQ(IdLedBit(), ID_LED_ON_BIT);
    QW::Clock::AdvanceMs(1000 - KorvalenServer::OSD_KEY_DEBOUNCE_MS);
    press();
    QW::Clock::AdvanceMs(KorvalenServer::OSD_KEY_DEBOUNCE_MS);
    Settle();
    EXPECT_EQ(IdLedBit(), 0u);
    const std::vector<std::string> expected = {
        "DEBUG KEY 35 val 0", "DEBUG Turn On OSD",  "DEBUG Turn Off OSD", "DEBUG KEY 35 val 0",
        "DEBUG Turn On OSD",  "DEBUG KEY 35 val 0", "DEBUG Turn Off OSD",
    };
    EXPECT_EQ(log.Lines(), expected);
    // The display itself followed each switch.
    const std::vector<std::string> shown = {"DEBUG Turn on OSD", "DEBUG Turn off OSD", "DEBUG Turn on OSD",
                                            "DEBUG Turn off OSD"};
    EXPECT_EQ(osd.Lines(), shown);
}

TEST_F(RootKeysTest, OsdKeyBounceShorterThanTheCheckShowsNothing)
{
    QW::Clock::CManualScope clock;
    BuildOnManualClock();
    LogCapture log(ROOT_LOG);
    SetKey(OSD_KEY_GPIO, "0");
    m_Server->CheckKeyProcess(KorvalenServer::OSD_KEY_PIN_NUM, KorvalenServer::KEY_PRESSED);
    SetKey(OSD_KEY_GPIO, "1");
    m_Server->CheckKeyProcess(KorvalenServer::OSD_KEY_PIN_NUM, KorvalenServer::KEY_RELEASED);
    // Other pins only log.
    m_Server->CheckKeyProcess(KorvalenServer::RESET_KEY_PIN_NUM, KorvalenServer::KEY_PRESSED);
    QW::Clock::AdvanceMs(KorvalenServer::OSD_KEY_DEBOUNCE_MS);
    Settle();
    QW::Clock::AdvanceMs(KorvalenServer::OSD_SHOWN_MS);
    Settle();
    // The LED controller drives the other LEDs meanwhile; none of its writes lit the identification LED.
    for (const uint32_t word : m_Store.WritesTo(LedController::LED_REGISTER))
        EXPECT_EQ(word & ID_LED_ON_BIT, 0u);
    const std::vector<std::string> expected = {"DEBUG KEY 35 val 0", "DEBUG KEY 35 val 1",
                                               "DEBUG KEY 30 val 0"};
    EXPECT_EQ(log.Lines(), expected);
}
}  // namespace
