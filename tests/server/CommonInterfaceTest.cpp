/*
 * Exercises CommonInterface with a fake data engine, real files and links under a private board
 * root, and a recording process runner. The unit mode tests point system.bit at one of two image
 * files, then read or set the mode and compare the result, the link and the log lines. The
 * remaining tests cover the active input choice, text replacement, the QoS script call, the mmcblk
 * prefix and the file helpers. Paths given to CommonInterface are board paths, while direct system
 * calls go through the root object to reach the same files.
 */
#include "CommonInterface.h"

#include "LogCapture.h"

#include "CDataEngine.h"
#include "Path.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A data model of a few variables holding any text (the engine itself would refuse some of them).
class FakeDataEngine : public ZEL::CDataEngine
{
public:
    // Appends without looking for an earlier entry. If a label and instance are set twice, the
    // first value keeps being returned, because DoGetVar searches from the front.
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        m_Vars[label].emplace_back(inst, value);
    }
    bool IsSecret(const std::string&) const override { return false; }

protected:
    // Compares instances as ZEL::COid values and not as text. An unknown label or instance gives a
    // false CRet, which is how the tests stand in for a variable that does not exist.
    ZEL::CRet DoGetVar(std::string_view, std::string_view label, const ZEL::COid& inst,
                       bool) const override
    {
        auto vars = m_Vars.find(std::string(label));
        if (vars != m_Vars.end())
        {
            for (const auto& [instance, value] : vars->second)
            {
                if (ZEL::COid(instance) == inst)
                {
                    ZEL::CRet ret;
                    ret.Val() = ZEL::CParam(value);
                    return ret;
                }
            }
        }
        return ZEL::CRet(false);
    }
    ZEL::CRet DoReadColumns(const std::string&, const ZEL::CParam&) const override
    {
        return ZEL::CRet(false);
    }
    ZEL::CRet DoReadTables(const std::string&, const ZEL::CParam&, const ZEL::COid&, bool) const override
    {
        return ZEL::CRet(false);
    }
    ZEL::CRet DoFindByValue(const std::string&, const std::string&, const std::string&) const override
    {
        return ZEL::CRet(false);
    }

private:
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_Vars;
};

// A test board with a boot folder holding both FPGA images.
class UnitModeTest : public ::testing::Test
{
protected:
    // mkdir makes one level at a time, so parents come first in the list. No system.bit is made
    // here: each test picks its own starting link, or none.
    void SetUp() override
    {
        for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
        {
            ASSERT_EQ(::mkdir(m_Root(folder).c_str(), 0755), 0);
        }
        MakeFile("/rfs/active/boot/lite_receive.bit");
        MakeFile("/rfs/active/boot/lite_transmit.bit");
    }
    void MakeFile(const std::string& path) { std::ofstream(m_Root(path)) << "image"; }
    // symlink fails when the name already exists, so the old link goes first; on the first call
    // there is nothing to remove and that result is ignored. The target text is stored as given,
    // without the root in front, because the tests depend on its exact spelling.
    void Link(const std::string& target)
    {
        ::unlink(m_Root("/rfs/active/boot/system.bit").c_str());
        ASSERT_EQ(::symlink(target.c_str(), m_Root("/rfs/active/boot/system.bit").c_str()), 0);
    }
    std::string LinkTarget() { return CommonInterface::GetSoftLinkFileName("/rfs/active/boot/system.bit"); }
    // Builds a new engine for each call, since a second Set on the same one would not replace the
    // first value.
    UnitMode_e ModeWith(const std::string& unitMode)
    {
        FakeDataEngine engine;
        engine.Set("unitMode", ".0", unitMode);
        return CommonInterface::GetUnitMode(engine, m_Log.Category());
    }
    // The log lines with the source line numbers taken out ("GetUnitMode(#)").
    std::vector<std::string> Logged()
    {
        // Reading does not empty the capture: the result holds the lines of all calls made so far
        // in the test, so expected lists grow from one check to the next.
        std::vector<std::string> lines;
        for (const std::string& line : m_Log.Lines())
        {
            // The digits in the brackets change whenever the logging code moves, so
            // "GetUnitMode(120)" becomes "GetUnitMode(#)" before it is compared.
            lines.push_back(std::regex_replace(line, std::regex(R"(\((\d+)\))"), "(#)"));
        }
        return lines;
    }

    QW::Path::CScopedRoot m_Root;
    LogCapture m_Log{"test.commoninterface"};
};

using Lines = std::vector<std::string>;

// Mode 1 goes with lite_receive.bit and mode 2 with lite_transmit.bit. A mode that is valid in
// itself still reads as 0, with an error logged, when the link names the other image.
TEST_F(UnitModeTest, ModeCountsOnlyWhenTheRelativeLinkNamesItsImage)
{
    Link("lite_receive.bit");
    EXPECT_EQ(ModeWith("1"), 1U);
    EXPECT_TRUE(Logged().empty());

    EXPECT_EQ(ModeWith("2"), 0U);
    EXPECT_EQ(Logged(), (Lines{"ERROR GetUnitMode(#) The unitMode is not match with system.bit"}));

    Link("lite_transmit.bit");
    EXPECT_EQ(ModeWith("2"), 2U);
    EXPECT_EQ(ModeWith("4"), 0U);

    // The folder is put in front of the target text, so an absolute target never matches.
    Link("/rfs/active/boot/lite_receive.bit");
    EXPECT_EQ(ModeWith("1"), 0U);
}

TEST_F(UnitModeTest, InvalidOrMissingModeAndMissingLinkGiveZero)
{
    Link("lite_receive.bit");
    for (const char* mode : {"0", "3", "abc", ""})
    {
        EXPECT_EQ(ModeWith(mode), 0U) << mode;
    }
    FakeDataEngine empty;
    EXPECT_EQ(CommonInterface::GetUnitMode(empty, m_Log.Category()), 0U);
    // Four errors come from the loop and one from the engine without the variable. They are
    // compared before the link is removed, so the later calls cannot add to the count.
    EXPECT_EQ(Logged(), Lines(5, "ERROR GetUnitMode(#) invalid unit mode"));

    ::unlink(m_Root("/rfs/active/boot/system.bit").c_str());
    EXPECT_EQ(ModeWith("1"), 0U);
    EXPECT_EQ(ModeWith("2"), 0U);
}

// The runner exists before the call, so a process started by SetUnitMode would show up in its
// calls. Asking for the current mode counts as success.
TEST_F(UnitModeTest, SettingTheModeTheLinkAlreadyNamesRunsNothing)
{
    QW::Process::CRecordingRunner runner;
    Link("lite_transmit.bit");
    EXPECT_TRUE(CommonInterface::SetUnitMode("2", m_Log.Category()));
    EXPECT_EQ(LinkTarget(), "lite_transmit.bit");
    EXPECT_TRUE(runner.Calls().empty());
    EXPECT_EQ(Logged(),
              (Lines{"DEBUG SetUnitMode(#) The current and updated unit mode are the same, skip it"}));
}

TEST_F(UnitModeTest, UnknownOrInvalidModeLeavesTheLink)
{
    Link("lite_transmit.bit");
    EXPECT_FALSE(CommonInterface::SetUnitMode("5", m_Log.Category()));
    EXPECT_FALSE(CommonInterface::SetUnitMode("0", m_Log.Category()));
    EXPECT_FALSE(CommonInterface::SetUnitMode("3", m_Log.Category()));
    EXPECT_FALSE(CommonInterface::SetUnitMode("x", m_Log.Category()));
    EXPECT_EQ(LinkTarget(), "lite_transmit.bit");
    // Mode 5 gets past the validity check but has no image name, hence the gap of two spaces in
    // its message. Modes 0, 3 and "x" are refused earlier, with the other message.
    EXPECT_EQ(
        Logged(),
        (Lines{"ERROR SetUnitMode(#): The  file is not exist.", "ERROR SetUnitMode(#) invalid unit mode",
               "ERROR SetUnitMode(#) invalid unit mode", "ERROR SetUnitMode(#) invalid unit mode"}));
}

TEST_F(UnitModeTest, MissingImageLeavesTheLink)
{
    Link("lite_transmit.bit");
    ::unlink(m_Root("/rfs/active/boot/lite_receive.bit").c_str());
    // The image has to be found before the link is touched; otherwise the board would be left with
    // a link to a file that does not exist.
    EXPECT_FALSE(CommonInterface::SetUnitMode("1", m_Log.Category()));
    EXPECT_EQ(LinkTarget(), "lite_transmit.bit");
    EXPECT_EQ(Logged(),
              (Lines{"ERROR SetUnitMode(#): The /rfs/active/boot/lite_receive.bit file is not exist."}));
}

TEST_F(UnitModeTest, NewModeReplacesTheLinkWithARelativeOne)
{
    Link("lite_transmit.bit");
    EXPECT_TRUE(CommonInterface::SetUnitMode("1", m_Log.Category()));
    EXPECT_EQ(LinkTarget(), "lite_receive.bit");
    EXPECT_EQ(ModeWith("1"), 1U);
    EXPECT_NE(::access(m_Root("/rfs/active/boot/lite_transmit.bit").c_str(), F_OK), -1) << "the image stays";

    // No link yet at all: one is made.
    ::unlink(m_Root("/rfs/active/boot/system.bit").c_str());
    EXPECT_TRUE(CommonInterface::SetUnitMode("2", m_Log.Category()));
    EXPECT_EQ(LinkTarget(), "lite_transmit.bit");
    // GetDirectoryName returns the names that contain the given text, so an empty list shows that
    // no ".new" entry stayed behind in the boot folder.
    EXPECT_EQ(CommonInterface::GetDirectoryName("/rfs/active/boot/", ".new"), Lines{});
}

TEST_F(UnitModeTest, FailedReplacementIsReportedAndLeavesNoTemporaryLink)
{
    // Something the new link cannot be renamed over.
    ASSERT_EQ(::mkdir(m_Root("/rfs/active/boot/system.bit").c_str(), 0755), 0);
    // A link cannot be renamed over a folder, and the file inside also makes a plain removal of
    // that folder fail.
    MakeFile("/rfs/active/boot/system.bit/keep");
    EXPECT_FALSE(CommonInterface::SetUnitMode("1", m_Log.Category()));
    // Filtering on "system" would also reveal a leftover temporary link whose name contains that
    // of the real one.
    EXPECT_EQ(CommonInterface::GetDirectoryName("/rfs/active/boot/", "system"), (Lines{"system.bit"}));
    ASSERT_EQ(Logged().size(), 1U);
    // Only the start is compared, as the text after the colon is the reason for the failure and is
    // not fixed here.
    EXPECT_EQ(Logged()[0].rfind("ERROR SetUnitMode(#): cannot replace /rfs/active/boot/system.bit: ", 0), 0U)
        << Logged()[0];
}

// Selection 1 answers with the primary input, here 3, and selection 2 with the secondary, here 1.
// Other selections, and a model without the variables, answer 0.
TEST(CommonInterfaceDataModelTest, ActiveInputTypeFollowsTheActiveSelection)
{
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"1", 3}, {"2", 1}, {"0", 0}, {"3", 0}, {"-1", 0}};
    for (const auto& [active, type] : cases)
    {
        FakeDataEngine engine;
        engine.Set("inputSelectionActive", ".0", active);
        engine.Set("inputselectionPrimary", ".0", "3");
        engine.Set("inputselectionSecondary", ".0", "1");
        EXPECT_EQ(CommonInterface::GetActiveInputType(engine), type) << active;
    }
    FakeDataEngine empty;
    EXPECT_EQ(CommonInterface::GetActiveInputType(empty), 0U);
}

// In "aaa" with "a" to "aa" each of the three original letters is replaced once, giving six;
// searching the inserted text again would never end. An empty search text leaves the input as it
// is.
TEST(CommonInterfaceUtilityTest, ReplaceStringNeverSearchesInsertedText)
{
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"aa:bb:cc", ":", "-", "aa-bb-cc"}, {"aaa", "a", "aa", "aaaaaa"}, {"abab", "ab", "", ""},
        {"xyz", "q", "-", "xyz"},           {"", ":", "-", ""},           {"abc", "", "x", "abc"},
    };
    for (const auto& [text, from, to, result] : cases)
    {
        EXPECT_EQ(CommonInterface::ReplaceString(text, from, to), result) << text << " " << from;
    }
}

TEST(CommonInterfaceUtilityTest, QosScriptStatusDecides)
{
    QW::Process::CRecordingRunner runner;
    // The statuses are handed out in call order: 0 gives true, while 1 and a script that cannot be
    // started both give false. The mode number reaches the script as its text argument.
    runner.Script({0, 1, QW::Process::kCannotStart});
    EXPECT_TRUE(CommonInterface::SetQos(QosMode_e(3)));
    EXPECT_FALSE(CommonInterface::SetQos(QosMode_e(1)));
    EXPECT_FALSE(CommonInterface::SetQos(QosMode_e(2)));
    EXPECT_EQ(runner.Calls(),
              (std::vector<std::vector<std::string>>{
                  {"/etc/init.d/vcu_qos", "3"}, {"/etc/init.d/vcu_qos", "1"}, {"/etc/init.d/vcu_qos", "2"}}));
}

TEST(CommonInterfaceUtilityTest, MmcblkPrefixFromTheKernelCommandLine)
{
    QW::Path::CScopedRoot root;
    EXPECT_EQ(CommonInterface::GetMmcblkPrefix(), "mmcblk0") << "no command line";
    ASSERT_EQ(::mkdir(root("/proc").c_str(), 0755), 0);
    // The device is taken from the root= argument and loses its partition, so "mmcblk1p2" gives
    // "mmcblk1". An mmcblk name elsewhere on the line does not count: with root=/dev/sda1 the
    // default mmcblk0 is returned despite "mmcblk3p1".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"console=ttyPS0 root=/dev/mmcblk1p2 rw\n", "mmcblk1"},
        {"root=/dev/mmcblk2", "mmcblk2"},
        {"earlycon root=/dev/sda1 mmcblk3p1", "mmcblk0"},
        {"console=ttyPS0 rw", "mmcblk0"},
        {"", "mmcblk0"},
    };
    for (const auto& [line, prefix] : cases)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the read. Opening it also cuts off the previous case's text.
        std::ofstream(root("/proc/cmdline")) << line;
        EXPECT_EQ(CommonInterface::GetMmcblkPrefix(), prefix) << line;
    }
}

TEST(CommonInterfaceUtilityTest, FilesAndFolders)
{
    QW::Path::CScopedRoot root;
    ASSERT_EQ(::mkdir(root("/srv").c_str(), 0755), 0);
    // The count of 9 covers "two", the zero byte and "words". Without it the string would end at
    // the zero byte and the test would not show that binary content survives.
    EXPECT_TRUE(CommonInterface::WriteFile("/srv/b.bin", std::string("two\0words", 9)));
    EXPECT_EQ(CommonInterface::ReadFile("/srv/b.bin"), std::string("two\0words", 9));
    EXPECT_TRUE(CommonInterface::WriteFile("/srv/a.bin", "x"));
    EXPECT_TRUE(CommonInterface::WriteFile("/srv/note.txt", ""));
    EXPECT_EQ(CommonInterface::ReadFile("/srv/note.txt"), "");

    // WriteFile does not make missing folders. A missing file reads as an empty string, just like
    // the empty note.txt above, so the result of ReadFile alone cannot tell the two apart.
    EXPECT_FALSE(CommonInterface::WriteFile("/missing/a.bin", "x"));
    EXPECT_EQ(CommonInterface::ReadFile("/srv/none"), "");

    // b.bin was written before a.bin, so the expected order shows that names come back sorted.
    EXPECT_EQ(CommonInterface::GetDirectoryName("/srv", ".bin"), (Lines{"a.bin", "b.bin"}));
    EXPECT_EQ(CommonInterface::GetDirectoryName("/srv", ""), (Lines{"a.bin", "b.bin", "note.txt"}));
    EXPECT_EQ(CommonInterface::GetDirectoryName("/missing", ""), Lines{});

    EXPECT_EQ(CommonInterface::GetSoftLinkFileName("/srv/a.bin"), "") << "not a link";
    EXPECT_EQ(CommonInterface::GetSoftLinkFileName("/srv/none"), "");
    // The targets need not exist, because only the link text is read. A text of 1023 characters is
    // returned whole; one of 1024 fills the buffer, could have been cut short, and is therefore
    // given up as empty.
    ASSERT_EQ(::symlink(std::string(1023, 'x').c_str(), root("/srv/long").c_str()), 0);
    ASSERT_EQ(::symlink(std::string(1024, 'y').c_str(), root("/srv/longer").c_str()), 0);
    EXPECT_EQ(CommonInterface::GetSoftLinkFileName("/srv/long"), std::string(1023, 'x'));
    EXPECT_EQ(CommonInterface::GetSoftLinkFileName("/srv/longer"), "") << "fills the whole buffer";
}
}  // namespace
