/*
 * Exercises the data engine from the side of components and of clients: writes by label and
 * instance, pattern subscriptions, column and table reads, secrets, volatile values, system events
 * and alarms. Writes come mostly from the test thread, while sinks and volatile owners are called
 * on the engine's framework thread, so results of a delivery are compared only once the events are
 * through. Sinks and handlers note what they receive, many of them in the fixture's journal, and
 * the order of those notes is part of what is checked. Tests that need another configuration or an
 * engine not yet started build one of their own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CEngineApiBackend.h"
#include "CPattern.h"
#include "CServerDataEngine.h"
#include "EngineTestSupport.h"
#include "CZelFunctor.h"
#include "CZelFunctorCreator.h"
#include "IZelHandler.h"

using namespace ZEL;
using ZelTest::CJournal;
using ZelTest::CRecordingSink;

namespace
{
using EngineTest = ZelTest::CEngineFixture;
using Strings = std::vector<std::string>;

TEST_F(EngineTest, AnEqualValueRaisesNoEvent)
{
    // Creating the group makes instance .1 exist, so the first entry below starts from the default
    // 0 and not from an empty old value.
    m_Engine.CreateGroup("Video", ".1", nullptr);
    m_Engine.Subscribe("videoState", &m_Sink, ".%");
    m_Engine.UpdateVar("videoState", ".1", "0");  // the default it already holds
    m_Engine.UpdateVar("videoState", ".1", "5");
    m_Engine.UpdateVar("videoState", ".1", "5");
    m_Engine.UpdateVar("videoState", ".1", "05");  // held as text: a different value
    m_Engine.UpdateVar("videoState", ".1", "05", true);                          // forced
    m_Engine.UpdateVar("videoState", ".1", "7", false, CParam(CParam::PT_NULL), false);  // silent
    // Six writes leave three entries: the write of the default and the second 5 change nothing,
    // and the silent 7 is stored without being announced, as the read below shows. The forced
    // write appears as 05>05, with equal old and new values.
    EXPECT_EQ(Delivered(), (Strings{"videoState.1 0>5", "videoState.1 5>05", "videoState.1 05>05"}));
    EXPECT_EQ(m_Engine.GetVar("zel.server", "videoState", ".1").Val().ToString(), "7");
}

TEST_F(EngineTest, InstancePatternsSelectTheInstancesOfSubscriptions)
{
    // The wildcard respects the dots: ".1.%" takes .1.2 but neither .1 itself nor .10, which
    // merely starts with the same characters. ".%.1" needs a part ahead of the final .1, so .2.1
    // fits and .1 does not.
    struct
    {
        const char* pattern;
        Strings reached;
    } cases[] = {
        {".%", {".0", ".1", ".1.2", ".10", ".2.1"}},
        {"%", {".0", ".1", ".1.2", ".10", ".2.1"}},
        {".1.%", {".1.2"}},
        {".1", {".1"}},
        {".0", {".0"}},
        {".%.1", {".2.1"}},
    };
    const Strings all = {".0", ".1", ".1.2", ".10", ".2.1"};
    // Each pattern is tried on all five instances, so a match too many fails just as a missing one
    // does.
    for (const auto& c : cases)
    {
        for (const auto& inst : all)
        {
            EXPECT_EQ(CPattern::Match(c.pattern, inst),
                      std::find(c.reached.begin(), c.reached.end(), inst) != c.reached.end())
                << c.pattern << " on " << inst;
        }
    }
    // Through the engine: a sink with several matching subscriptions hears each change once.
    m_Engine.Subscribe("videoState", &m_Sink, ".1.%");
    // Together with the line above and the next one, three subscriptions of the same sink cover
    // .1.2, yet its change must give one entry.
    m_Engine.Subscribe("videoState", &m_Sink, ".1.%");
    m_Engine.Subscribe("videoState", &m_Sink, COid(".1.2"));
    for (const auto& inst : all)
    {
        m_Engine.UpdateVar("videoState", inst, "1");
    }
    // No Video group exists in this test, so the old value is empty instead of the default.
    EXPECT_EQ(Delivered(), (Strings{"videoState.1.2 >1"}));
    m_Journal.Clear();
    m_Engine.Unsubscribe("videoState", &m_Sink, ".1.%");
    m_Engine.Unsubscribe("videoState", &m_Sink, COid(".1.2"));
    // The journal was cleared above, so the count below belongs to this subscription alone: five
    // instances go from 1 to 2 and give five entries.
    m_Engine.Subscribe("videoState", &m_Sink, ".%");
    for (const auto& inst : all)
    {
        m_Engine.UpdateVar("videoState", inst, "2");
    }
    EXPECT_EQ(Delivered().size(), all.size());
}

TEST_F(EngineTest, ColumnReadsKeepRowOrderAndMatchNamePatterns)
{
    m_Engine.CreateList("Port", ".0", nullptr);
    // Inserted out of order on purpose. Rows sort by their numeric parts, so .2 comes before .10,
    // which text order would turn round, and .1 comes before its extension .1.5.
    for (const char* row : {".10", ".2", ".1.5", ".1"})
    {
        m_Engine.InsertRow("Port", ".0", row, CParam(CParam::PT_OBJECT));
        m_Engine.UpdateVar("portName", row, std::string("p") + row);
    }
    CRet all = m_Engine.ReadColumns("zel.server", CParam("portName"));
    ASSERT_TRUE(all.Success());
    const CParam& column = all.Val()["portName"];
    ASSERT_EQ(column.Length(), 4u);
    EXPECT_EQ(column.GetKey(0), ".1");
    EXPECT_EQ(column.GetKey(1), ".1.5");
    EXPECT_EQ(column.GetKey(2), ".2");
    EXPECT_EQ(column.GetKey(3), ".10");
    // A column never written reads its default on every existing row.
    CParam two(CParam::PT_LIST);
    // The three patterns differ in kind: a wildcard in the label, a label with an instance pattern
    // that selects only .1.5, and a name that matches nothing. The last is left out of the answer
    // without failing the read, hence two columns.
    two.Append(CParam("portIndex%"));
    two.Append(CParam("portName.1.%"));
    two.Append(CParam("nothingHere"));
    CRet some = m_Engine.ReadColumns("zel.server", two);
    ASSERT_TRUE(some.Success());
    EXPECT_EQ(some.Val().Length(), 2u);
    EXPECT_EQ(some.Val()["portIndex"].Length(), 4u);
    EXPECT_EQ(some.Val()["portIndex"][".10"].ToString(), "0");
    EXPECT_EQ(some.Val()["portName"].Length(), 1u);
    EXPECT_EQ(some.Val()["portName"][".1.5"].ToString(), "p.1.5");

    // Searches a column for a value and answers with the rows that hold it, keyed like a column
    // read. Without a hit the answer is null, not an empty object, so callers test for null before
    // they index it.
    CRet found = m_Engine.FindByValue("zel.server", "portName.%", "p.2");
    EXPECT_EQ(found.Val()["portName"].GetKey(0), ".2");
    EXPECT_TRUE(m_Engine.FindByValue("zel.server", "portName.%", "none").Val().IsNull());

    // Table reads: rows in engine order, every column of each.
    CRet table = m_Engine.ReadTables("zel.server", CParam("Port"), ".0");
    ASSERT_TRUE(table.Success());
    // The answer nests table, then row, then column, and columns that were never written appear
    // with their default.
    EXPECT_EQ(table.Val()["Port"].GetKey(3), ".10");
    EXPECT_EQ(table.Val()["Port"][".10"]["portName"].ToString(), "p.10");
    EXPECT_EQ(table.Val()["Port"][".10"]["portIndex"].ToString(), "0");

    // A removed row takes its values with it.
    m_Engine.RemoveRow("Port", ".0", ".2");
    EXPECT_EQ(m_Engine.ReadColumns("zel.server", CParam("portName")).Val()["portName"].Length(), 3u);
    // With the row gone there is no instance to give a default for, so the read fails instead of
    // answering with one.
    EXPECT_FALSE(m_Engine.GetVar("zel.server", "portName", ".2").Success());
}

TEST_F(EngineTest, ReadsGiveDefaultsOnlyForInstancesThatExist)
{
    // No Video group stands at .1 yet, so the declared default is withheld: the read fails and its
    // value is null.
    EXPECT_FALSE(m_Engine.GetVar("zel.server", "videoBitrate", ".1").Success());
    EXPECT_TRUE(m_Engine.GetVar("zel.server", "videoBitrate", ".1").Val().IsNull());
    m_Engine.CreateGroup("Video", ".1", nullptr);
    EXPECT_EQ(m_Engine.GetVar("zel.server", "videoBitrate", ".1").Val().ToString(), "10");
    // The last argument turns defaults off. The group exists but the variable was never written,
    // so this read fails where the one above gave 10.
    EXPECT_FALSE(m_Engine.GetVar("zel.server", "videoBitrate", ".1", false).Success());
    CRet group = m_Engine.ReadTables("zel.server", CParam("Video.1"), ".0");
    // The answer is keyed by the name as requested, "Video.1", and not by the bare table name.
    EXPECT_EQ(group.Val()["Video.1"][".1"]["videoName"].ToString(), "main");
}

TEST_F(EngineTest, TrueAndFalseReadAsNumbers)
{
    m_Engine.CreateGroup("Video", ".1", nullptr);
    for (const auto& [text, number] : std::vector<std::pair<std::string, int>>{{"true", 1}, {"FALSE", 0}, {"True", 1}})
    {
        // videoMode takes the numbers 1, 2 and 3, so "true" passes its check only because it
        // counts as 1.
        CRet ret = m_Engine.Transact("test", {COp("videoEnable", ".1", text), COp("videoMode", ".1", "true")});
        ASSERT_TRUE(ret.Success()) << ret.Message();
        CRet read = m_Engine.GetVar("zel.server", "videoEnable", ".1");
        EXPECT_EQ(read.Val().ToString(), text);  // held as written
        // The argument is what comes back when the text gives no number. Here -1, and 9 for
        // videoMode below, differ from the expected results, so a failed conversion cannot pass
        // unnoticed.
        EXPECT_EQ(read.Val().ToInt32(-1), number);
        EXPECT_EQ(m_Engine.GetVar("zel.server", "videoMode", ".1").Val().ToUInt32(9), 1u);
    }
}

TEST_F(EngineTest, UndeclaredLabelsAreRefusedInStrictModeAndKeptOtherwise)
{
    EXPECT_FALSE(m_Engine.UpdateVar("videoUnknown", ".1", "1").Success());
    EXPECT_FALSE(m_Engine.GetVar("zel.server", "videoUnknown", ".1").Success());

    ZEL::CEngineConfig config = ZelTest::Config("/other.json");
    config.strict = false;
    // This engine is never started; direct updates and reads work without that, unlike
    // transactions.
    CServerDataEngine lenient(config);
    EXPECT_TRUE(lenient.UpdateVar("videoUnknown", ".1", "1").Success());
    EXPECT_EQ(lenient.GetVar("zel.server", "videoUnknown", ".1").Val().ToString(), "1");
    // Leaving strict mode lifts the need for a declaration, not the rule on names: a dot separates
    // label and instance in texts such as "portName.1.%", so a label may not contain one.
    EXPECT_FALSE(lenient.UpdateVar("bad.label", ".1", "1").Success());
}

TEST_F(EngineTest, SecretsNeverReachClients)
{
    m_Engine.CreateGroup("Video", ".1", nullptr);
    std::vector<std::string> clientChanges;
    // This callback stands for what clients are told about changes, beside the component
    // subscription on the next lines. The transaction writes a secret and a plain variable, so one
    // of the two must show up here and the other must not.
    uint64_t id = m_Engine.SubscribeClientChanges(
        [&](const std::string& label, const COid&, const std::string&, const std::string& newValue) {
            clientChanges.push_back(label + "=" + newValue);
        });
    m_Engine.Subscribe("videoPassword", &m_Sink, ".%");
    ASSERT_TRUE(m_Engine.Transact("test", {COp("videoPassword", ".1", "hunter2"), COp("videoName", ".1", "x")}).Success());
    EXPECT_EQ(Delivered(), (Strings{"videoPassword.1 >hunter2"}));  // components still hear it
    EXPECT_EQ(clientChanges, (Strings{"videoName=x"}));
    EXPECT_EQ(m_Engine.GetVar("zel.server", "videoPassword", ".1").Val().ToString(), "hunter2");
    CParam patterns(CParam::PT_LIST);
    // The wildcard covers videoPassword too, so its absence comes from the client read and not
    // from the request. The serialized answer is searched as well, in case the value sits under
    // another key.
    patterns.Append(CParam("video%"));
    CRet read = m_Engine.ClientRead("client", patterns);
    ASSERT_TRUE(read.Success());
    EXPECT_TRUE(read.Val().KeyExists("videoName"));
    EXPECT_FALSE(read.Val().KeyExists("videoPassword"));
    EXPECT_EQ(read.Val().Serialize().find("hunter2"), std::string::npos);
    EXPECT_TRUE(m_Engine.IsSecret("videoPassword"));
    EXPECT_FALSE(m_Engine.IsSecret("videoName"));
    // A refusal message never repeats a secret's value.
    CRet refused = m_Engine.Transact("test", {COp("videoPassword", ".9", "hunter3")});
    // No group stands at .9, which is what gets this write refused and a message built at all.
    EXPECT_EQ(refused.Message().find("hunter3"), std::string::npos);
    // The callback refers to clientChanges, which dies at the end of this test while the fixture's
    // engine lives on, so the subscription has to end first.
    m_Engine.UnsubscribeClientChanges(id);
}

// Answers 42 for videoLive while the tests store 7, so the number read tells whether the owner was
// asked or the stored value was used.
class CVolatileOwner : public IZelHandler
{
public:
    CParam GetVolatileVal(const std::string& label, const COid&, CServerDataEngine&) const override
    {
        asked = std::this_thread::get_id();
        return label == "videoLive" ? CParam(uint32_t(42)) : CParam(CParam::PT_NULL);
    }
    // Mutable because the asking method is const; it notes the thread on which the owner was last
    // asked.
    mutable std::thread::id asked;
};

TEST_F(EngineTest, VolatileValuesAnswerClientsOnly)
{
    CVolatileOwner owner;
    m_Engine.CreateGroup("Video", ".1", &owner);
    m_Engine.UpdateVar("videoLive", ".1", "7");
    // The engine's own reads give the stored 7 and leave the owner alone; the client read below
    // gets the owner's 42.
    EXPECT_EQ(m_Engine.GetVar("zel.server", "videoLive", ".1").Val().ToString(), "7");
    EXPECT_EQ(m_Engine.ClientRead("client", CParam("videoLive")).Val()["videoLive"][".1"].ToString(), "42");
    // The final argument lets a table read ask the owner as a client read does; the next read
    // leaves it out and gets 7.
    EXPECT_EQ(m_Engine.ReadTables("client", CParam("Video"), ".0", true).Val()["Video"][".1"]["videoLive"].ToString(), "42");
    EXPECT_EQ(m_Engine.ReadTables("zel.server", CParam("Video"), ".0").Val()["Video"][".1"]["videoLive"].ToString(), "7");
    m_Engine.UnregisterHandler(&owner);
    // Once its owner is unregistered, the variable falls back to the stored value instead of
    // failing.
    EXPECT_EQ(m_Engine.ClientRead("client", CParam("videoLive")).Val()["videoLive"][".1"].ToString(), "7");
}

TEST_F(EngineTest, AClientReadIsMadeAtOnceUnlessItReachesAVolatileValue)
{
    CVolatileOwner owner;
    m_Engine.CreateGroup("Video", ".1", &owner);
    m_Engine.UpdateVar("videoLive", ".1", "7");
    m_Engine.UpdateVar("videoName", ".1", "cam");
    const auto patterns = [](std::initializer_list<const char*> names) {
        CParam list(CParam::PT_LIST);
        for (const char* name : names)
        {
            list.Append(CParam(name));
        }
        return list;
    };
    CRet now;
    // True means that the answer was made on the spot and stands in the second argument. The
    // secret is dropped from it without forcing the slower way.
    ASSERT_TRUE(m_Engine.TryClientRead(patterns({"videoName", "videoPassword"}), now));
    EXPECT_EQ(now.Val().Serialize(), R"({"videoName":{".1":"cam"}})");
    // A pattern that reaches a volatile value, named or not, goes to the owner.
    for (const char* reaching : {"videoLive", "videoL%", "video%.1"})
    {
        // One pattern that reaches videoLive is enough to refuse the whole quick read, although
        // videoName alone could be answered. "videoL%" gets there by label, "video%.1" by label
        // and instance.
        EXPECT_FALSE(m_Engine.TryClientRead(patterns({"videoName", reaching}), now)) << reaching;
        // A default-constructed id stands for no thread, so the checks below prove that the owner
        // was asked in this round and not in an earlier one.
        owner.asked = {};
        const CRet read = m_Engine.ClientRead("client", patterns({"videoName", reaching}));
        EXPECT_EQ(read.Val()["videoLive"][".1"].ToString(), "42") << reaching;
        EXPECT_EQ(read.Val()["videoName"][".1"].ToString(), "cam") << reaching;
        EXPECT_NE(owner.asked, std::thread::id()) << reaching;
        EXPECT_NE(owner.asked, std::this_thread::get_id()) << "the owner is asked on the framework thread";
    }
    // So does the management API's backend: at once, or through Read, which asks the owner.
    CEngineApiBackend backend(m_Engine);
    IApiBackend::CResult result;
    ASSERT_TRUE(backend.TryRead({"videoName"}, result));
    EXPECT_EQ(result.body, nlohmann::json::parse(R"({"videoName":{".1":"cam"}})"));
    EXPECT_FALSE(backend.TryRead({"videoName", "videoLive"}, result));
    // The 42 shows that Read went to the owner, since the stored value is 7.
    EXPECT_EQ(backend.Read({"videoName", "videoLive"}).body,
              nlohmann::json::parse(R"({"videoName":{".1":"cam"},"videoLive":{".1":"42"}})"));
    m_Engine.UnregisterHandler(&owner);
}

TEST_F(EngineTest, EventsAreDeliveredInOrderOnTheFrameworkThread)
{
    struct CReentrantSink : IManagedEventSink
    {
        CServerDataEngine* engine;
        CJournal* journal;
        std::thread::id thread;
        void HandleEvent(const std::string& label, const COid& inst, const std::string&, const std::string& newValue,
                         const CParam&) override
        {
            thread = std::this_thread::get_id();
            journal->Add(label + inst.OidStr() + "=" + newValue);
            // Only the value 3 triggers the nested write, so the event for 10 does not set off
            // another one.
            if (newValue == "3")
            {
                // Allowed from inside a delivery; queued behind the current event.
                engine->UpdateVar("videoState", inst, "10");
            }
        }
    } sink;
    sink.engine = &m_Engine;
    sink.journal = &m_Journal;
    m_Engine.Subscribe("videoState", &sink, ".%");
    std::thread writer([&] {
        // A thread other than the one that built the engine attaches while it uses it. The guard
        // ends with the lambda, so the thread is detached before join returns.
        CAttachedThread attached(m_Engine);
        for (int i = 1; i <= 3; ++i)
        {
            m_Engine.UpdateVar("videoState", ".1", std::to_string(i));
        }
    });
    writer.join();
    // The value 10 is written while 3 is being delivered and so comes last. The writer's three
    // values all differ, since an equal one would raise no event.
    EXPECT_EQ(Delivered(), (Strings{"videoState.1=1", "videoState.1=2", "videoState.1=3", "videoState.1=10"}));
    EXPECT_NE(sink.thread, std::this_thread::get_id());
    m_Engine.Unsubscribe("videoState", &sink, ".%");
}

TEST_F(EngineTest, EventsQueuedBeforeTheStartAreDeliveredAfterIt)
{
    // The fixture's engine is already running, so this case needs one of its own.
    CServerDataEngine engine(ZelTest::Config("/other.json"));
    engine.Subscribe("videoState", &m_Sink, ".%");
    engine.UpdateVar("videoState", ".1", "1");
    engine.UpdateVar("videoState", ".1", "2");
    EXPECT_TRUE(m_Journal.Entries().empty());
    engine.Start();
    engine.WaitForEvents();
    // Both changes are kept with their own old and new values; they are not merged into a single
    // change to 2.
    EXPECT_EQ(m_Journal.Entries(), (Strings{"videoState.1 >1", "videoState.1 1>2"}));
    engine.UpdateVar("videoState", ".1", "3");
    engine.Stop();  // delivers what is queued
    // No wait is needed here: when Stop returns, the third event is in the journal.
    EXPECT_EQ(m_Journal.Entries().size(), 3u);
    EXPECT_FALSE(engine.Transact("t", {COp("videoName", ".1", "x")}).Success());  // not running
}

TEST_F(EngineTest, ADestroyedSinkOrHandlerIsNeverCalled)
{
    m_Engine.CreateGroup("Video", ".1", nullptr);
    {
        CRecordingSink shortLived(m_Journal);
        m_Engine.Subscribe("videoState", &shortLived, ".%");
        EXPECT_EQ(shortLived.GetSinkName(), "<CNotSet>");
        shortLived.SetSinkName("short");
        CRecordingSink copy(shortLived);  // a copy has the name and no subscription
        EXPECT_EQ(copy.GetSinkName(), "short");
        m_Engine.UpdateVar("videoState", ".1", "1");
        // Lets the event arrive while the sink still exists; without the wait, the count below
        // would depend on timing. One entry, not two, also shows that the copy hears nothing.
        m_Engine.WaitForEvents();
        EXPECT_EQ(m_Journal.Entries().size(), 1u);
    }
    m_Engine.UpdateVar("videoState", ".1", "2");
    EXPECT_EQ(Delivered().size(), 1u);

    int calls = 0;
    struct CCounting : IZelHandler
    {
        int* calls;
        // The counter lives outside the handler, so it can still be read after the handler is
        // gone.
        void HandleZelEvent(ZelEvent_e) override { ++*calls; }
    };
    {
        CCounting handler;
        handler.calls = &calls;
        m_Engine.RegZelEventHandler(&handler);
        // Ties the handler to the engine in a second way, as a group's owner, so its destruction
        // has to undo both. The transactions write to .1 only, so the one call expected comes from
        // the registration above.
        m_Engine.CreateGroup("Video", ".2", &handler);
        ASSERT_TRUE(m_Engine.Transact("t", {COp("videoName", ".1", "a")}).Success());
        m_Engine.WaitForEvents();
    }
    ASSERT_TRUE(m_Engine.Transact("t", {COp("videoName", ".1", "b")}).Success());
    m_Engine.WaitForEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineTest, AttachingNests)
{
    // Needs a thread of its own, because the one that built the engine counts as attached from the
    // start.
    std::thread other([&] {
        EXPECT_FALSE(m_Engine.IsThreadAttached());
        {
            CAttachedThread outer(m_Engine);
            {
                CAttachedThread inner(m_Engine);
            }
            // The inner guard has ended, and the outer one still holds the attachment; only the
            // end of the outermost guard detaches the thread.
            EXPECT_TRUE(m_Engine.IsThreadAttached());
        }
        EXPECT_FALSE(m_Engine.IsThreadAttached());
    });
    other.join();
    EXPECT_TRUE(m_Engine.IsThreadAttached());  // the thread that built it
}

TEST_F(EngineTest, SystemEventsAreLoggedAndReachTheOwner)
{
    struct COwner : IZelHandler
    {
        std::vector<std::string> events;
        void AddSysEvent(const std::string& name, const COid& inst, const CParam&) override
        {
            events.push_back(name + inst.OidStr());
        }
    } owner;
    m_Engine.CreateGroup("Video", ".0", &owner);
    m_Engine.RaiseSysEvent("videoFailed", ".0", CParam());
    // The owner's list has no lock, so it is read only after the delivery is finished.
    m_Engine.WaitForEvents();
    EXPECT_EQ(owner.events, (Strings{"videoFailed.0"}));
    // The engine keeps its own log beside the call to the owner, with one entry for the one event
    // raised.
    CParam log = m_Engine.GetSysEventLog();
    ASSERT_EQ(log.Length(), 1u);
    EXPECT_EQ(log[0]["name"].ToString(), "videoFailed");
    m_Engine.UnregisterHandler(&owner);
}
}  // namespace

namespace
{
// Derives text and transition from the condition's new value: 2 gives "No signal" and 3, anything
// else gives "Signal" and 2. A missing or unreadable value counts as 0 and so falls on the normal
// side.
class CNoSignalMessage : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine&) override
    {
        ZEL::CRet ret(true);
        int newVal = in["newVal"].ToInt32(0);
        ret.Val()["msg"] = ZEL::CParam(newVal == 2 ? "No signal" : "Signal");
        ret.Val()["transition"] = ZEL::CParam(int32_t(newVal == 2 ? 3 : 2));
        return ret;
    }
};
class CVideoName : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam&, ZEL::CDataEngine&) override
    {
        ZEL::CRet ret(true);
        ret.Val() = ZEL::CParam("Video");
        return ret;
    }
};
// Objects at namespace scope are built before the tests run, so both functors are in place under
// these names when the engine needs them.
ZEL::CZelFunctorCreator<CNoSignalMessage> s_NoSignalCreator("korvalen.logmsg.videoNoSignalCond");
ZEL::CZelFunctorCreator<CVideoName> s_VideoNameCreator("korvalen.video");

TEST_F(EngineTest, ConditionsRaiseAndClearAlarms)
{
    struct COwner : IZelHandler
    {
        std::vector<std::string> calls;
        void AddSysCondition(const std::string& label, const COid& inst, const CParam& value) override
        {
            calls.push_back("add " + label + inst.OidStr() + " " + value.ToString());
        }
        void RemoveSysCondition(const std::string& label, const COid& inst, const CParam& value) override
        {
            calls.push_back("remove " + label + inst.OidStr() + " " + value.ToString());
        }
    } owner;
    m_Engine.CreateGroup("Video", ".1", &owner);
    m_Engine.UpdateVar("videoState", ".1", "1");  // normal from the start: nothing raised
    // 2 is a fault value of the source, so the condition takes the value 2 and its alarm is
    // raised.
    m_Engine.UpdateVar("videoState", ".1", "2");
    m_Engine.WaitForEvents();
    EXPECT_EQ(m_Engine.GetVar("zel.server", "videoNoSignalCond", ".1").Val().ToString(), "2");
    CRet raised = m_Engine.FindByValue("zel.server", "alarmState.%", "3");
    ASSERT_FALSE(raised.Val().IsNull());
    std::string row = raised.Val()["alarmState"].GetKey(0);
    // The alarm's row is the condition's label encoded as an instance, followed by the instance of
    // the source. Each instance of a condition thus has its own row, which stays the same when the
    // alarm clears.
    EXPECT_EQ(COid(row), COid::Format("v", std::string("videoNoSignalCond")) + COid(".1"));
    EXPECT_EQ(m_Engine.GetVar("zel.server", "syscondName", row).Val().ToString(), "No signal");
    EXPECT_EQ(m_Engine.GetVar("zel.server", "syscondTable", row).Val().ToString(), "Video");

    m_Engine.UpdateVar("videoState", ".1", "5");  // neither fault nor normal: unchanged
    m_Engine.UpdateVar("videoState", ".1", "0");
    m_Engine.WaitForEvents();
    EXPECT_TRUE(m_Engine.FindByValue("zel.server", "alarmState.%", "3").Val().IsNull());
    // The row outlives the alarm: its text changes to the normal message, while the search for
    // state 3 finds nothing more.
    EXPECT_EQ(m_Engine.GetVar("zel.server", "syscondName", row).Val().ToString(), "Signal");
    // A single remove call, with the condition at 1, shows that 5 neither cleared the alarm nor
    // raised it again; only 0 did clear it.
    EXPECT_EQ(owner.calls, (Strings{"add videoNoSignalCond.1 2", "remove videoNoSignalCond.1 1"}));
    m_Engine.UnregisterHandler(&owner);
}
}  // namespace
