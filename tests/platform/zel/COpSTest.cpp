/*
 * Checks the objects that carry a change request: a single operation, a row set with its data, and
 * a transaction holding operations in order. Each operation pairs a label with an instance and a
 * value, and the row set and COpS add marks that tell what became of the request.
 */
#include "COpS.h"
#include "CRowS.h"
#include "CTxnS.h"

#include <gtest/gtest.h>

using ZEL::CParam;
using ZEL::COid;
using ZEL::COp;
using ZEL::COpMarks;
using ZEL::COpS;
using ZEL::CRowS;
using ZEL::CTxnS;

TEST(COpSTest, OperationFromTexts)
{
    // The instance text is parsed, so "0" becomes ".0", while the value stays text and is
    // converted only when read as a number.
    const COp op("utilityResetSettings", "0", "1");
    EXPECT_EQ(op.Label(), "utilityResetSettings");
    EXPECT_EQ(op.Inst(), COid(".0"));
    EXPECT_EQ(op.Value().GetType(), CParam::PT_TEXT);
    EXPECT_EQ(op.Value().ToUInt32(), 1u);
    EXPECT_TRUE(COp().IsEmpty());

    const COpS ops(COp("updateStart", COid::Str2Oid("ImageUpdate"), CParam(int32_t{1})));
    EXPECT_EQ(ops.Label(), "updateStart");
    EXPECT_EQ(ops.Inst(), COid::Str2Oid("ImageUpdate"));
    EXPECT_EQ(ops.Value().ToInt32(), 1);
    EXPECT_EQ(ops.GetOp().Label(), ops.Label());
}

TEST(COpSTest, MarksStartUnsetAndRefusalCarriesAMessage)
{
    COpS ops(COp("networkdaisychainBridgedConnector", ".0", "1"));
    EXPECT_EQ(ops.ExecutedMark(), COpMarks::MARK_NONE);
    EXPECT_FALSE(ops.IsExecuted());
    EXPECT_FALSE(ops.IsRefused());
    // Passing false means refused, not unset: a fresh operation is neither executed nor refused.
    // The two states exclude each other, and the later call wins.
    ops.MarkExecuted(false);
    ops.SetMessage("The bridged connector must differ from the base connector");
    EXPECT_TRUE(ops.IsRefused());
    EXPECT_FALSE(ops.IsExecuted());
    EXPECT_EQ(ops.Message(), "The bridged connector must differ from the base connector");
    ops.MarkExecuted();
    EXPECT_TRUE(ops.IsExecuted());
    EXPECT_FALSE(ops.IsRefused());
    ops.MarkRecorded();
    EXPECT_TRUE(ops.IsRecorded());
}

TEST(COpSTest, RowSetCarriesStatusOperationDataAndMarks)
{
    CParam data;
    data["ipmxinputigmpIpAddress"] = CParam("192.168.10.5");
    CRowS rows(COp("ipmxinputigmpRowStatus", ".1.1.1.1.192.168.10.5", "4"), data);
    EXPECT_EQ(rows.RowStatusOp().Value().ToInt32(), 4);
    EXPECT_EQ(rows.RowInst().OidStr(), ".1.1.1.1.192.168.10.5");
    EXPECT_TRUE(rows.GetRowData().KeyExists("ipmxinputigmpIpAddress"));
    EXPECT_FALSE(rows.IsRecorded());
    // Recorded is kept apart from executed, so setting it leaves IsExecuted false.
    rows.MarkRecorded();
    EXPECT_TRUE(rows.IsRecorded());
    EXPECT_FALSE(rows.IsExecuted());
    rows.MarkExecuted(true);
    EXPECT_TRUE(rows.IsExecuted());
    // Even a default row set holds an object rather than null as its data.
    EXPECT_TRUE(CRowS().GetRowData().IsObject());
}

TEST(COpSTest, TransactionKeepsOperationsInOrder)
{
    // Without a requester name the transaction reports an empty one, which marks it as direct.
    const CTxnS direct;
    EXPECT_TRUE(direct.IsEmpty());
    EXPECT_TRUE(direct.Requester().empty());
    CTxnS txn("zel.webservice");
    txn.AddOp(COp("a", ".1", "1"));
    txn.AddOp(COp("b", ".2", "2"));
    ASSERT_EQ(txn.Size(), 2u);
    EXPECT_EQ(txn.Ops()[0].Label(), "a");
    EXPECT_EQ(txn.Ops()[1].Label(), "b");
    EXPECT_EQ(txn.Requester(), "zel.webservice");
}
