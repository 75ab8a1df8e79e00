/*
 * Tests SerialController from end to end: a pseudo-terminal plays the UART, TCP peers connect to
 * the tunnel, a recording store takes the register writes, and settings go in as data-model
 * transactions. The fixture's Set returns after events are delivered, so values and registers can
 * be checked straight after it, while bytes and departures need Receive, Read or the watch's
 * waits. Build creates the controller and picks its port, so it comes before Peer and Set. To show
 * that something was not sent, tests send a marker afterwards and expect it to be the next bytes.
 */
#include "SerialTestSupport.h"

#include "CFs.h"
#include "COpS.h"
#include "CTxnS.h"
#include "Clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

using SerialTest::SerialFixture;
using Write_t = RecordingMemAdapter::Write_t;

namespace
{
const char* const LOG = "korvalen.serialContoller";

// Matches a whole line, priority word included, so a message with other details does not count.
bool Logged(const LogCapture& log, const std::string& line)
{
    const std::vector<std::string> lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
}  // namespace

TEST(SerialCommandTest, HexPairsBecomeBytes)
{
    struct Case_t
    {
        const char* text;
        uint32_t hexMode;
        std::string bytes;
    };
    const Case_t cases[] = {
        {"0D0A", 1, "\r\n"}, {"0d0aFF00", 1, std::string("\r\n\xFF\x00", 4)},
        {"0D0", 1, ""},                                                // odd length: nothing
        {"", 1, ""},         {"G1zz", 1, std::string("\x00\x00", 2)},  // no leading hex digit: 0
        {"1G", 1, "\x01"},  // the digits before the first that is none
        {"-1", 1, "\xFF"},  // strtoul's reading, low 8 bits
        {"0D0A", 2, "0D0A"}, {"AT\r", 0, "AT\r"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SerialController::CommandBytes(c.text, Enable_e(c.hexMode)), c.bytes);
    }
}

TEST(SerialCommandTest, EveryClientPortAssignmentIsRewritten)
{
    EXPECT_EQ(SerialController::WithSerialClientPort("A=1\nSERIAL_CLIENT_PORT=22\nx SERIAL_CLIENT_PORT=7 y\n",
                                                     2222),
              "A=1\nSERIAL_CLIENT_PORT=2222\nx SERIAL_CLIENT_PORT=2222 y\n");
    // Without digits after the equals sign there is nothing to replace, and a bare PORT= is
    // another variable.
    EXPECT_EQ(SerialController::WithSerialClientPort("SERIAL_CLIENT_PORT=\nPORT=22\n", 5),
              "SERIAL_CLIENT_PORT=\nPORT=22\n");
}

TEST_F(SerialFixture, StartAppliesTheSavedLineSettingsAndPublishesBothStatuses)
{
    Build();
    EXPECT_EQ(Value("serialConnectServerStatus"), "2");
    EXPECT_EQ(Value("serialConnectClientStatus"), "2");
    // The defaults: 115200 baud, 8 data bits, 1 stop bit, no parity, no flow control.
    EXPECT_EQ(m_Store.WritesTo(0x50101c), std::vector<uint32_t>{115200});
    EXPECT_EQ(m_Store.WritesTo(0x501020), std::vector<uint32_t>{6250000});
    // Compared in order: the register must go to 1 and then back to 0.
    EXPECT_EQ(m_Store.WritesTo(0x501024), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(m_Store.Word(0x501028), 0x3u);
    EXPECT_EQ(m_Store.Word(0x50102c), 0x0u);
    EXPECT_TRUE(m_Runner->Calls().empty());  // no ssh port was set
}

TEST_F(SerialFixture, LineSettingsReachTheUartRegisters)
{
    Build();
    // Drops the writes made during construction, or the 115200 from the start would precede 921600
    // in the list below.
    m_Store.ClearRecord();
    ASSERT_TRUE(Set({{"serialSpeed", "11"},
                     {"serialParity", "5"},
                     {"serialStopBits", "2"},
                     {"serialFlowControl", "2"},
                     {"serialHdbtChannelState", "3"}})
                    .Success());
    // One entry although five settings changed: the transaction writes the baud rate once.
    EXPECT_EQ(m_Store.WritesTo(0x50101c), std::vector<uint32_t>{921600});
    EXPECT_EQ(m_Store.Word(0x501028), 0x413u);
    EXPECT_EQ(m_Store.Word(0x50102c), 0xCu);
    EXPECT_EQ(Value("serialSpeed"), "11");
}

TEST_F(SerialFixture, RawCommandsReachThePeersAndTheUart)
{
    Build();
    auto peer = Peer();
    ASSERT_TRUE(Set({{"serialCmdHexMode", "1"}, {"serialRawCmd", "0D0A"}}).Success());
    EXPECT_EQ(peer->Receive(2), "\r\n");
    EXPECT_EQ(m_Pty.Read(2), "\r\n");

    // An odd hex text sends nothing; text mode sends the text as it is, without a line end.
    ASSERT_TRUE(Set("serialRawCmd", "0D0").Success());
    ASSERT_TRUE(Set({{"serialCmdHexMode", "2"}, {"serialRawCmd", "0D0A"}}).Success());
    // If the odd text had sent even one byte, it would come first here.
    EXPECT_EQ(peer->Receive(4), "0D0A");
    EXPECT_EQ(m_Pty.Read(4), "0D0A");
    EXPECT_EQ(Value("serialRawCmd"), "");  // a command, not a setting
}

TEST_F(SerialFixture, NamedCommandsFollowTheirRows)
{
    Build();
    auto peer = Peer();
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    row["serialcustomercmdName"] = ZEL::CParam(std::string("hello"));
    row["serialcustomercmdRawCmd"] = ZEL::CParam(std::string("48690D"));
    row["serialcustomercmdHexMode"] = ZEL::CParam(std::string("1"));
    ASSERT_TRUE(Engine().CreateRow("test", "SerialCustomerCmd", ZEL::COid(".1.7"), row).Success());
    Engine().WaitForEvents();

    ASSERT_TRUE(Set("serialControlCmd", ".1.7").Success());
    // 48690D decodes to 0x48 'H', 0x69 'i' and 0x0D, a carriage return.
    EXPECT_EQ(peer->Receive(3), "Hi\r");
    EXPECT_EQ(m_Pty.Read(3), "Hi\r");

    // A change of the row's columns changes the command; the hex mode stays the row's.
    ASSERT_TRUE(Set({{"serialcustomercmdRawCmd", ".1.7", "4F4B"}}).Success());
    // Names the row without the leading dot, and it must still be found; 4F4B then decodes to
    // "OK".
    ASSERT_TRUE(Set("serialControlCmd", "1.7").Success());
    EXPECT_EQ(peer->Receive(2), "OK");
    ASSERT_TRUE(Set({{"serialcustomercmdHexMode", ".1.7", "2"}}).Success());
    ASSERT_TRUE(Set("serialControlCmd", ".1.7").Success());
    EXPECT_EQ(peer->Receive(4), "4F4B");

    LogCapture log(LOG);
    ASSERT_TRUE(Engine().DestroyRow("test", "SerialCustomerCmd", ZEL::COid(".1.7")).Success());
    Engine().WaitForEvents();
    ASSERT_TRUE(Set("serialControlCmd", ".1.7").Success());
    ASSERT_TRUE(Set("serialControlCmd", ".1.8").Success());
    const std::vector<std::string> lines = log.Lines();
    // One line for the destroyed row .1.7 and one for .1.8, which was never created.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Not found in the cmd map."), 2);
    ASSERT_TRUE(Set("serialRawCmd", "end").Success());
    EXPECT_EQ(peer->Receive(3), "end");  // nothing came before it
}

TEST_F(SerialFixture, UartChunksGoToThePeersAndIntoTheDataList)
{
    Build();
    ASSERT_TRUE(Set("serialReadDataTimeout", "0").Success());
    auto first = Peer();
    auto second = Peer();
    // The explicit length keeps the leading NUL, at which a plain C string would end: 2 + 5 + 2 +
    // 1 = 10 bytes.
    const std::string chunk("\x00\x01 data\r\n\xFF", 10);
    ASSERT_TRUE(m_Pty.Write(chunk));
    EXPECT_EQ(first->Receive(chunk.size()), chunk);
    EXPECT_EQ(second->Receive(chunk.size()), chunk);
    ASSERT_TRUE(m_Watch->WaitForCount("serialdataMessage", 1));
    const std::map<std::string, std::string> rows = DataRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second, chunk);  // exactly the bytes read

    // A peer's bytes go to the UART only: neither to the other peer nor into the list.
    ASSERT_TRUE(first->Send("to the line"));
    EXPECT_EQ(m_Pty.Read(11), "to the line");
    ASSERT_TRUE(m_Pty.Write("!"));
    // As the next byte here, it shows that "to the line" was not passed on to the second peer.
    EXPECT_EQ(second->Receive(1), "!");
    ASSERT_TRUE(m_Watch->WaitForCount("serialdataMessage", 2));
    // The chunk and "!" make two; the first peer's bytes would have made a third.
    EXPECT_EQ(DataRows().size(), 2u);
}

TEST_F(SerialFixture, TheDataListKeepsTheLatest200Chunks)
{
    // Must exist before Build, so that Construct sees the manual clock and advances it while the
    // controller is built on another thread. The test does not advance it afterwards; the watch's
    // waits run on real time.
    QW::Clock::CManualScope clock;  // every chunk at the same tick: the rows must still differ
    Build();
    ASSERT_TRUE(Set("serialReadDataTimeout", "0").Success());
    for (int i = 0; i < 201; ++i)
    {
        ASSERT_TRUE(m_Pty.Write("chunk " + std::to_string(i)));
        // Waiting for each chunk keeps two writes from being read as one, which would give fewer
        // rows.
        ASSERT_TRUE(m_Watch->WaitForCount("serialdataMessage", size_t(i + 1))) << i;
    }
    Engine().WaitForEvents();
    const std::map<std::string, std::string> rows = DataRows();
    // DataRows is keyed by instance, so chunks sharing an instance would show up as fewer than 200
    // rows.
    EXPECT_EQ(rows.size(), 200u);
    std::vector<std::string> messages;
    for (const auto& [inst, message] : rows)
        messages.push_back(message);
    // 201 chunks, 0 to 200, against a limit of 200: just the oldest goes. std::count compares
    // whole strings, so "chunk 1" does not match "chunk 10".
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "chunk 0"), 0);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "chunk 1"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "chunk 200"), 1);
}

TEST_F(SerialFixture, ServerStatusFollowsEveryPeerConnection)
{
    Build();
    auto first = Peer();
    EXPECT_EQ(Value("serialConnectServerStatus"), "1");
    auto second = Peer();  // the same address
    first.reset();
    // Departures are delivered in order on the framework's thread: wait until the first is heard.
    TcpTest::CPeer probe;  // a third, so an event is known to come after the first departure
    ASSERT_TRUE(probe.Connect(m_Port));
    probe.Close();
    second->Send("x");
    EXPECT_EQ(m_Pty.Read(1), "x");
    Engine().WaitForEvents();
    EXPECT_EQ(Value("serialConnectServerStatus"), "1");  // a peer is still connected
    second.reset();
    // The departure is noticed on another thread, so wait for the change instead of reading the
    // value at once.
    EXPECT_TRUE(m_Watch->WaitForValue("serialConnectServerStatus", "2"));
}

TEST_F(SerialFixture, ClientPortRewritesTheSshScriptAndRestartsSsh)
{
    Build();
    ASSERT_TRUE(QW::CFs::MkDir("/etc/init.d", 0755));
    ASSERT_TRUE(
        QW::CFs::ReplaceFile(SerialController::SSH_SCRIPT, "#!/bin/sh\nSERIAL_CLIENT_PORT=22\n", 0755));
    ASSERT_TRUE(Set("serialClientPort", "2222").Success());
    std::ifstream script(m_Root(SerialController::SSH_SCRIPT));
    const std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "#!/bin/sh\nSERIAL_CLIENT_PORT=2222\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_Root(SerialController::SSH_SCRIPT).c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, so a rewrite that lost the
    // execute bits fails here.
    EXPECT_EQ(info.st_mode & 07777, 0755u);  // still a script that runs
    // Expects a program with its argument list and, below, no shell line: the restart must not go
    // through a shell.
    EXPECT_EQ(m_Runner->Calls(), (std::vector<std::vector<std::string>>{{"/etc/init.d/ssh", "restart"}}));
    EXPECT_TRUE(m_Runner->ShellLines().empty());

    // A failed restart is logged; the value stays.
    LogCapture log(LOG);
    m_Runner->Script({3});
    ASSERT_TRUE(Set("serialClientPort", "2223").Success());
    EXPECT_TRUE(Logged(log, "ERROR Failed to restart SSH service, result: 3"));
    EXPECT_EQ(Value("serialClientPort"), "2223");

    // Without the script nothing is restarted.
    ASSERT_TRUE(QW::CFs::DelFile(SerialController::SSH_SCRIPT));
    // Forgets the earlier restarts, so the empty check below speaks for port 2224 alone.
    m_Runner->Clear();
    ASSERT_TRUE(Set("serialClientPort", "2224").Success());
    EXPECT_TRUE(Logged(log, "ERROR Failed to update SERIAL_CLIENT_PORT using sed, result: 2"));
    EXPECT_TRUE(m_Runner->Calls().empty());
}

TEST_F(SerialFixture, ClientPortOutsideTheTcpRangeIsRefused)
{
    Build();
    // TCP ports run from 1 to 65535. Cut to 16 bits, 65536 would become 0 and -1 would become
    // 65535, a valid port, so the range must be checked on the full value.
    for (const char* port : {"0", "65536", "-1"})
    {
        SCOPED_TRACE(port);
        EXPECT_FALSE(Set("serialClientPort", port).Success());  // the declaration refuses it
        // So does the controller, when an operation reaches it another way.
        ZEL::COpS ops(ZEL::COp("serialClientPort", ZEL::COid(".1"), ZEL::CParam(std::string(port))));
        ZEL::CTxnS txn;
        // Called directly, past the engine's own check, so the refusal found in ops is the
        // controller's.
        m_Controller->ExecuteOp(ops, txn, Engine());
        EXPECT_TRUE(ops.IsRefused());
    }
    EXPECT_TRUE(m_Runner->Calls().empty());
}

TEST_F(SerialFixture, AnEncoderStoresTheClientSettingsButConnectsNowhere)
{
    Build(2);
    ASSERT_TRUE(Set({{"serialConnectIpAddress", "127.0.0.1"}, {"serialConnectState", "1"}}).Success());
    Engine().WaitForEvents();
    EXPECT_EQ(Value("serialConnectClientStatus"), "2");
    EXPECT_EQ(Value("serialConnectServerStatus"), "2");  // nobody connected to it either
}

TEST_F(SerialFixture, AUsedPortLeavesTheTunnelOffButOperationsAreStillHandled)
{
    TcpServer holder;
    uint16_t port = 0;
    // FreePort only suggests a port, which another program may take before start, so the lambda
    // picks a new one whenever it is run again.
    ASSERT_TRUE(TcpTest::UntilConnected(
        [&]
        {
            port = TestSupport::FreePort();
            return holder.start(port, 1, false).isSuccessful();
        }));
    // Set up by hand because Build would take the failed start for a lost race and retry on
    // another port.
    SetUnitMode(2);
    LogCapture log(LOG);
    Construct(port);
    Engine().WaitForEvents();
    EXPECT_TRUE(Logged(log, "ERROR start tcp server failed: Address already in use"));
    EXPECT_TRUE(m_Watch->Changes("serialConnectServerStatus").empty());  // nothing published
    EXPECT_TRUE(m_Store.Writes().empty());                               // nothing applied
    ASSERT_TRUE(Set("serialSpeed", "4").Success());
    // Speed setting 4 gives 9600 baud; the register write shows that operations are handled
    // although the start applied nothing.
    EXPECT_EQ(m_Store.WritesTo(0x50101c), std::vector<uint32_t>{9600});
}

TEST_F(SerialFixture, WithoutTheUartTheTunnelStillRuns)
{
    // Removed before Build, so that opening the UART already fails while the controller is being
    // constructed.
    std::filesystem::remove(m_Root("/dev/ttyUL2"));
    LogCapture hal("korvalen.rs232Hal");
    Build();
    EXPECT_EQ(hal.Lines().back(), "ERROR Error opening port: No such file or directory");
    auto peer = Peer();
    ASSERT_TRUE(Set("serialRawCmd", "still").Success());
    EXPECT_EQ(peer->Receive(5), "still");
}
