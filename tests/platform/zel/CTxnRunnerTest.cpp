/*
 * Follows transactions from the request to the last notification: the operations are checked,
 * handlers execute them, values are stored, change events go out, and event 7 closes the sequence.
 * A refusal during the checks undoes the whole request, while a refusal by a handler costs only
 * its own operation. The handlers and the subscribed sink write into one shared journal, so the
 * tests can compare calls and events as a single ordered list. The fixture provides a Video group
 * and a Stream list, both at .1 and each with its own handler.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../../server/LogCapture.h"
#include "CConcreteValidatorCreator.h"
#include "CDBImage.h"
#include "COpS.h"
#include "CRowS.h"
#include "CServerDataEngine.h"
#include "CTxnS.h"
#include "CValidator.h"
#include "EngineTestSupport.h"
#include "IZelHandler.h"

using namespace ZEL;
using ZelTest::CJournal;
using ZelTest::CRecordingSink;
using Strings = std::vector<std::string>;

namespace
{
// Refuses odd levels.
class CEvenValidator : public CValidator
{
public:
    CRet ValidateOp(COpS& ops, CTxnS&, const CParam& value, const CDataEngine&) const override
    {
        // The fallback 1 is odd, so a value that gives no number is refused as well.
        if (value.ToUInt32(1) % 2 != 0)
        {
            return CRet::Fail(ops.Label() + " must be even", CParam(), 0);
        }
        return CRet(true);
    }
};
// The name given here is how a validator is found; the object is built before the tests run.
CConcreteValidatorCreator<CEvenValidator> s_EvenCreator("test.even");

// At most two streams, counted in the state the transaction would leave.
class CRowLimitValidator : public CValidator
{
public:
    CRet ValidateOp(COpS&, CTxnS&, const CParam&, const CDataEngine& engine) const override
    {
        CRet rows = engine.ReadColumns("zel.server", CParam("streamRowStatus"));
        // The row being created is counted already: with two rows present, a third makes 3 and is
        // refused, while removing one and adding one leaves 2 and passes.
        if (rows.Val()["streamRowStatus"].Length() > 2)
        {
            return CRet::Fail("too many streams", CParam(), 0);
        }
        return CRet(true);
    }
};
CConcreteValidatorCreator<CRowLimitValidator> s_RowLimitCreator("test.rowLimit");

// Writes every call it gets into the journal.
class CJournalHandler : public IZelHandler
{
public:
    CJournalHandler(CJournal& journal, const std::string& name) : m_Journal(journal), m_Name(name) {}

    void HandleZelEvent(ZelEvent_e event) override { Note("event" + std::to_string(event)); }
    // Sets no mark on success: an operation counts as executed unless it is marked otherwise or
    // the handler throws.
    void ExecuteOp(COpS& ops, CTxnS&, CServerDataEngine& engine) override
    {
        // A read inside the operation sees the value held before it.
        Note("ExecuteOp " + ops.Label() + ops.Inst().OidStr() + "=" + ops.Value().ToString() + " (was " +
             engine.GetVar("zel.server", ops.Label(), ops.Inst()).Val().ToString() + ")");
        if (ops.Value().ToString() == m_Refuse)
        {
            // The message set here reaches the caller behind the operation's name, as in
            // "videoBitrate.1: not now".
            ops.SetMessage("not now");
            ops.MarkExecuted(false);
        }
        if (ops.Value().ToString() == m_Throw)
        {
            throw std::runtime_error("broken");
        }
    }
    // Notes the columns the request gave for the new row and whether the row can be read yet. In
    // this phase it cannot, so a handler has to take the columns from the row data and not from
    // the engine.
    void RecordRowCreate(CRowS& rows, CTxnS&, CServerDataEngine& engine) override
    {
        Note("RecordRowCreate " + rows.RowInst().OidStr() + " " + rows.GetRowData().Serialize() +
             (engine.GetVar("zel.server", "streamRowStatus", rows.RowInst()).Success() ? " exists" : " absent"));
        // The mark comes back to the caller as "recorded" in the operation's result, as the one in
        // ExecuteRowCreate does as "executed".
        rows.MarkRecorded();
    }
    void ExecuteRowCreate(CRowS& rows, CTxnS&, CServerDataEngine& engine) override
    {
        Note("ExecuteRowCreate " + rows.RowInst().OidStr() +
             (engine.GetVar("zel.server", "streamRowStatus", rows.RowInst()).Success() ? " exists" : " absent"));
        rows.MarkExecuted();
    }
    // Neither of the two removal calls sets a mark, and the removal still succeeds.
    void RecordRowDestroy(COpS& ops, CTxnS&, CServerDataEngine&) override { Note("RecordRowDestroy " + ops.Inst().OidStr()); }
    void ExecuteRowDestroy(COpS& ops, CTxnS&, CServerDataEngine& engine) override
    {
        Note("ExecuteRowDestroy " + ops.Inst().OidStr() +
             (engine.GetVar("zel.server", "streamRowStatus", ops.Inst()).Success() ? " exists" : " absent"));
    }
    // Comes once for each handler that took part, after the execute calls and before the change
    // events.
    void CommitTxn(CTxnS&, CServerDataEngine&) override { Note("CommitTxn"); }

    // No test writes "-", so by default the handler neither refuses nor throws; a test sets one of
    // the two to the value it wants to fail.
    std::string m_Refuse = "-";
    std::string m_Throw = "-";

private:
    // Several handlers share one journal, and the name in front tells their entries apart.
    void Note(const std::string& what) { m_Journal.Add(m_Name + ": " + what); }
    CJournal& m_Journal;
    std::string m_Name;
};

class TxnTest : public ZelTest::CEngineFixture
{
protected:
    // The base class members, among them the journal, are built before these, so the reference
    // handed over is valid. In turn these handlers are destroyed before the engine, which is why
    // TearDown unregisters them.
    CJournalHandler m_Video{m_Journal, "video"};
    CJournalHandler m_Streams{m_Journal, "streams"};

    void SetUp() override
    {
        CEngineFixture::SetUp();
        m_Engine.CreateGroup("Video", ".1", &m_Video);
        m_Engine.CreateList("Stream", ".1", &m_Streams);
        // Only these labels reach the sink; a change to another one, such as videoMode, leaves no
        // entry in the journal.
        for (const char* label : {"videoBitrate", "videoLevel", "videoName", "videoGenerate", "streamRowStatus", "streamName"})
        {
            m_Engine.Subscribe(label, &m_Sink, ".%");
        }
    }
    void TearDown() override
    {
        m_Engine.UnregisterHandler(&m_Video);
        m_Engine.UnregisterHandler(&m_Streams);
        CEngineFixture::TearDown();
    }
};

TEST_F(TxnTest, RefusedWritesChangeNothing)
{
    // Many values sit just past a limit: 101 and 0 for the range 1 to 100, 33 characters where 32
    // fit, mode 4 after 3. Row status 6 removes a row and so fails on a missing one, while 4 and 5
    // create it; 3 does neither and gets a message of its own.
    struct
    {
        COp op;
        const char* message;
    } cases[] = {
        {COp("videoNoSuch", ".1", "1"), "videoNoSuch.1: unknown variable"},
        {COp("videoState", ".1", "1"), "videoState.1: read-only"},
        {COp("videoBitrate", ".1", "101"), "videoBitrate.1: value \"101\" out of range [1, 100]"},
        {COp("videoBitrate", ".1", "0"), "out of range"},
        {COp("videoBitrate", ".1", "12abc"), "not an integer"},
        {COp("videoBitrate", ".1", ""), "not an integer"},
        {COp("videoMode", ".1", "4"), "not one of 1, 2, 3"},
        {COp("videoEnable", ".1", "yes"), "not a boolean"},
        {COp("videoAddress", ".1", "10.0.0.256"), "not an IP address"},
        {COp("videoName", ".1", std::string(33, 'x')), "longer than 32"},
        {COp("videoBitrate", ".2", "20"), "no instance .2 of Video"},
        {COp("streamName", ".1.9", "x"), "no instance .1.9 of Stream"},
        {COp("streamRowStatus", ".1.9", "6"), "no row .1.9 in Stream"},
        {COp("streamRowStatus", ".1.9", "3"), "row status takes 4 or 5"},
        {COp("videoName", ".1", CParam(CParam::PT_OBJECT)), "a value is a text, number or boolean"},
    };
    for (const auto& c : cases)
    {
        // A good operation beside the bad one is not applied either.
        CRet ret = m_Engine.Transact("test", {COp("videoBitrate", ".1", "50"), c.op});
        EXPECT_FALSE(ret.Success()) << c.op.Label();
        EXPECT_NE(ret.Message().find(c.message), std::string::npos) << ret.Message() << " / " << c.message;
        // The faulty operation is second in the request, hence index 1. The fallback 1 makes a
        // missing "ok" field fail the check too.
        EXPECT_FALSE(ret.Val()["ops"][1]["ok"].ToInt32(1));
        EXPECT_EQ(ret.Val()["ops"][1]["message"].ToString().empty(), false);
    }
    // Still the default 10 and not 50, although the operation that wrote 50 was valid in each
    // round.
    EXPECT_EQ(Value("videoBitrate", ".1"), "10");
    EXPECT_EQ(Value("videoState", ".1"), "0");
    EXPECT_TRUE(Delivered().empty());  // no handler call, no change event, no event 7
}

TEST_F(TxnTest, AClientTextCannotForgeALogLineOrReachTheConsole)
{
    // Takes the lines written under "zel.txn", so the log text itself can be checked.
    LogCapture log("zel.txn");
    // The line break in the label would start something that looks like a log entry of its own,
    // and the escape sequence at the end clears a terminal's screen.
    const std::string forged = "videoNoSuch\n2024-05-01 12:00:00,000 [42] ERROR zel.engine: forged\x1b[2J";
    EXPECT_FALSE(
        m_Engine.Transact("test", {COp(forged, ".1", "1"), COp("videoBitrate", ".1", "1\r\xff\x1b]0;t\x07")}).Success());
    const auto lines = log.Lines();
    // One line in all for two refused operations: neither the break in the label nor the one in
    // the value has split it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find_first_of("\n\r\x1b\x07\xff"), std::string::npos) << lines[0];
    // Line breaks appear in their short form, other control characters and the byte ff as \x with
    // two lower-case digits, and printable text stays as it is.
    for (const char* escaped :
         {"videoNoSuch\\n2024-05-01 12:00:00,000 [42] ERROR zel.engine: forged\\x1b[2J", "1\\r\\xff\\x1b]0;t\\x07"})
    {
        EXPECT_NE(lines[0].find(escaped), std::string::npos) << lines[0];
    }
}

TEST_F(TxnTest, AWriteToARowTheTransactionRemovesIsRefused)
{
    ASSERT_TRUE(m_Engine.CreateRow("test", "Stream", ".1.1", CParam()).Success());
    // Stored after the removal, the value would stand for a row that is gone.
    CRet ret = m_Engine.Transact("test", {COp("streamRowStatus", ".1.1", "6"), COp("streamName", ".1.1", "x")});
    EXPECT_FALSE(ret.Success());
    EXPECT_NE(ret.Message().find("streamName.1.1: row .1.1 of Stream is removed by this transaction"), std::string::npos)
        << ret.Message();
    // The status is still 1, so the removal was not carried out either: the conflict is found in
    // the checks, before anything runs.
    EXPECT_EQ(Value("streamRowStatus", ".1.1"), "1");
    EXPECT_EQ(Value("streamName", ".1.1"), "");
}

TEST_F(TxnTest, EveryRefusedOperationIsNamed)
{
    CRet ret = m_Engine.Transact("test", {COp("videoBitrate", ".1", "500"), COp("videoName", ".1", "ok"),
                                          COp("videoMode", ".1", "9")});
    EXPECT_FALSE(ret.Success());
    EXPECT_NE(ret.Message().find("videoBitrate.1"), std::string::npos);
    EXPECT_NE(ret.Message().find("videoMode.1"), std::string::npos);
    // The operation on videoName is sound and so goes unnamed, though it is not applied either.
    EXPECT_EQ(ret.Message().find("videoName"), std::string::npos);
}

TEST_F(TxnTest, ARefusingValidatorsMessageReachesTheCaller)
{
    CRet ret = m_Engine.Transact("test", {COp("videoLevel", ".1", "3")});
    EXPECT_FALSE(ret.Success());
    EXPECT_NE(ret.Message().find("videoLevel must be even"), std::string::npos) << ret.Message();
    EXPECT_EQ(Value("videoLevel", ".1"), "0");
    // The validator works before the execute phase, so the handler never heard of the value 3.
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(m_Engine.Transact("test", {COp("videoLevel", ".1", "4")}).Success());
    EXPECT_EQ(Value("videoLevel", ".1"), "4");
}

TEST_F(TxnTest, ValuesAreStoredAfterTheHandlerAndEvent7FollowsTheChangeEvents)
{
    CJournalHandler listener(m_Journal, "listener");   // registered for event 7 only
    CJournalHandler bystander(m_Journal, "bystander");  // owns a group the transaction does not touch
    m_Engine.RegZelEventHandler(&listener);
    m_Engine.CreateGroup("Video", ".3", &bystander);
    CRet ret = m_Engine.Transact("test", {COp("videoBitrate", ".1", "20"), COp("videoName", ".1", "cam")});
    ASSERT_TRUE(ret.Success()) << ret.Message();
    // Both old values are read before anything is stored, and both handler calls precede the first
    // change event. At the end the handler registered for events comes before the group's owner,
    // and the bystander is not called at all.
    EXPECT_EQ(Delivered(), (Strings{"video: ExecuteOp videoBitrate.1=20 (was 10)",
                                    "video: ExecuteOp videoName.1=cam (was main)", "video: CommitTxn",
                                    "videoBitrate.1 10>20", "videoName.1 main>cam", "listener: event7",
                                    "video: event7"}));
    m_Engine.UnregisterHandler(&listener);
    m_Engine.UnregisterHandler(&bystander);
}

TEST_F(TxnTest, AHandlerRefusalKeepsTheValue)
{
    m_Video.m_Refuse = "30";
    CRet ret = m_Engine.Transact("test", {COp("videoBitrate", ".1", "30"), COp("videoName", ".1", "cam")});
    EXPECT_FALSE(ret.Success());
    EXPECT_NE(ret.Message().find("videoBitrate.1: not now"), std::string::npos) << ret.Message();
    EXPECT_EQ(Value("videoBitrate", ".1"), "10");
    // The neighbouring operation is stored although the transaction as a whole reports failure. A
    // caller therefore has to look at the result of each operation, not only at the overall one.
    EXPECT_EQ(Value("videoName", ".1"), "cam");
    EXPECT_TRUE(ret.Val()["ops"][1]["ok"].ToInt32(0));
}

TEST_F(TxnTest, AHandlerThatThrowsRefusesItsOperationAndTheEngineGoesOn)
{
    m_Video.m_Throw = "40";
    CRet ret = m_Engine.Transact("test", {COp("videoBitrate", ".1", "40")});
    EXPECT_FALSE(ret.Success());
    EXPECT_NE(ret.Message().find("videoBitrate.1: its handler failed"), std::string::npos) << ret.Message();
    EXPECT_EQ(Value("videoBitrate", ".1"), "10");
    // The handler still throws on 40, so 41 passes and shows that the exception left the engine
    // able to work.
    EXPECT_TRUE(m_Engine.Transact("test", {COp("videoBitrate", ".1", "41")}).Success());
    EXPECT_EQ(Value("videoBitrate", ".1"), "41");
}

TEST_F(TxnTest, ActionVariablesActOnEveryWriteAndReturnToTheirDefault)
{
    // Writes the same value twice. For an ordinary variable the second write would be no change,
    // but here the value is back at 0 by then.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(m_Engine.Transact("test", {COp("videoGenerate", ".1", "1")}).Success());
    }
    // Each round shows 0>1, and no entry tells of the return to 0, so a sink must not wait for
    // one.
    EXPECT_EQ(Delivered(), (Strings{"video: ExecuteOp videoGenerate.1=1 (was 0)", "video: CommitTxn",
                                    "videoGenerate.1 0>1", "video: event7",
                                    "video: ExecuteOp videoGenerate.1=1 (was 0)", "video: CommitTxn",
                                    "videoGenerate.1 0>1", "video: event7"}));
    EXPECT_EQ(Value("videoGenerate", ".1"), "0");
}

TEST_F(TxnTest, RowCreationAndRemovalPassTheRecordThenTheExecutePhase)
{
    // The lambda is called on the spot, which allows the row data to be filled in within the
    // argument list.
    CRet created = m_Engine.CreateRow("test", "Stream", ".1.5", [] {
        CParam data(CParam::PT_OBJECT);
        data["streamName"] = CParam("cam");
        return data;
    }());
    ASSERT_TRUE(created.Success()) << created.Message();
    EXPECT_TRUE(created.Val()["ops"][0]["recorded"].ToInt32(0));
    EXPECT_TRUE(created.Val()["ops"][0]["executed"].ToInt32(0));
    EXPECT_EQ(Value("streamName", ".1.5"), "cam");
    EXPECT_EQ(Value("streamRowStatus", ".1.5"), "1");
    ASSERT_TRUE(m_Engine.DestroyRow("test", "Stream", ".1.5").Success());
    EXPECT_FALSE(m_Engine.GetVar("zel.server", "streamName", ".1.5").Success());
    // The row is absent while it is recorded and exists when it is executed; for the removal it is
    // already absent at the execute step. The removal also gives no change events for the columns
    // that go with it, so a listener learns of it through other calls.
    EXPECT_EQ(Delivered(), (Strings{"streams: RecordRowCreate .1.5 {\"streamName\":\"cam\"} absent",
                                    "streams: ExecuteRowCreate .1.5 exists", "streams: CommitTxn",
                                    "streamName.1.5 >cam", "streamRowStatus.1.5 >1", "streams: event7",
                                    "streams: RecordRowDestroy .1.5", "streams: ExecuteRowDestroy .1.5 absent",
                                    "streams: CommitTxn", "streams: event7"}));
}

TEST_F(TxnTest, RowPhasesGoToTheirRegisteredHandlers)
{
    CJournalHandler recorder(m_Journal, "recorder");
    CJournalHandler creator(m_Journal, "creator");
    // These two take over single phases of the Stream list. Execution of a removal has no handler
    // of its own, so it stays with the list's owner, as "streams" in the journal shows.
    m_Engine.RegRecordRowHandler("Stream", ".1", &recorder);
    m_Engine.RegRowCreateHandler("Stream", ".1", &creator);
    // The column stands ahead of the row status that creates its row, so order within a request
    // does not matter here. The name travels in the row data and gives no ExecuteOp call. Status 5
    // leaves the row at 2, whereas CreateRow left it at 1.
    ASSERT_TRUE(m_Engine.Transact("test", {COp("streamName", ".1.7", "a"), COp("streamRowStatus", ".1.7", "5")}).Success());
    ASSERT_TRUE(m_Engine.DestroyRow("test", "Stream", ".1.7").Success());
    EXPECT_EQ(Delivered(), (Strings{"recorder: RecordRowCreate .1.7 {\"streamName\":\"a\"} absent",
                                    "creator: ExecuteRowCreate .1.7 exists", "recorder: CommitTxn",
                                    "creator: CommitTxn", "streamName.1.7 >a", "streamRowStatus.1.7 >2",
                                    "recorder: event7", "creator: event7", "recorder: RecordRowDestroy .1.7",
                                    "streams: ExecuteRowDestroy .1.7 absent", "recorder: CommitTxn",
                                    "streams: CommitTxn", "recorder: event7", "streams: event7"}));
    m_Engine.UnregisterHandler(&recorder);
    m_Engine.UnregisterHandler(&creator);
}

TEST_F(TxnTest, ValidatorsSeeTheStateTheTransactionWouldLeave)
{
    ASSERT_TRUE(m_Engine.CreateRow("test", "Stream", ".1.1", CParam()).Success());
    ASSERT_TRUE(m_Engine.CreateRow("test", "Stream", ".1.2", CParam()).Success());
    CRet third = m_Engine.CreateRow("test", "Stream", ".1.3", CParam());
    EXPECT_FALSE(third.Success());
    EXPECT_NE(third.Message().find("too many streams"), std::string::npos);
    // Swapping one row for another in one transaction stays within the limit.
    CRet swap = m_Engine.Transact("test", {COp("streamRowStatus", ".1.1", "6"), COp("streamRowStatus", ".1.3", "4")});
    EXPECT_TRUE(swap.Success()) << swap.Message();
    // Rows .1.2 and .1.3 are left, so the second key is .1.3.
    EXPECT_EQ(m_Engine.ReadColumns("zel.server", CParam("streamRowStatus")).Val()["streamRowStatus"].GetKey(1), ".1.3");
}

// Looks at the stream names a transaction concerns and refuses it when one of them is "taken".
// Both texts are overwritten by each call, so a test sees the most recent one.
class CDependencyCheck : public IZelHandler
{
public:
    CRet ValidateOpDependency(CDBImage& image, ValidateCondition_e, ActionOnInvalid_e) override
    {
        CParam patterns(CParam::PT_LIST);
        patterns.Append(CParam("streamName.%"));
        CParam answer;
        // The query answers twice: the last argument receives the instances concerned, listed by
        // label, and the returned value holds their contents by label and instance.
        CRet ret = image.Query("zel.server", patterns, answer);
        seen = answer.Serialize();
        values = ret.Val().Serialize();
        for (size_t i = 0; i < ret.Val()["streamName"].Length(); ++i)
        {
            if (ret.Val()["streamName"][i].ToString() == "taken")
            {
                return CRet::Fail("name taken", CParam(), 0);
            }
        }
        return CRet(true);
    }
    std::string seen;
    std::string values;
};

TEST_F(TxnTest, DependencyValidatorsRunOncePerTransaction)
{
    CDependencyCheck check;
    m_Engine.RegOpDependencyValidator(&check);
    ASSERT_TRUE(m_Engine.CreateRow("test", "Stream", ".1.1", CParam()).Success());
    // A created row's columns concern the check also when the request leaves them at their defaults.
    EXPECT_EQ(check.seen, "{\"streamName\":[\".1.1\"]}");
    EXPECT_EQ(check.values, "{\"streamName\":{\".1.1\":\"\"}}");
    EXPECT_TRUE(m_Engine.Transact("test", {COp("streamName", ".1.1", "free")}).Success());
    // The write concerns the same single row, so the list of instances is as before, this time
    // because the request names the column.
    EXPECT_EQ(check.seen, "{\"streamName\":[\".1.1\"]}");
    CRet refused = m_Engine.Transact("test", {COp("streamName", ".1.1", "taken")});
    EXPECT_FALSE(refused.Success());
    EXPECT_NE(refused.Message().find("name taken"), std::string::npos);
    // The refused name was visible to the check but never stored; the earlier one stands.
    EXPECT_EQ(Value("streamName", ".1.1"), "free");
    m_Engine.UnregisterHandler(&check);
}
}  // namespace
