#pragma once

#include "COp.h"
#include "COpMarks.h"

namespace ZEL
{
// A row creation as the framework hands it to RecordRowCreate and ExecuteRowCreate: the
// row-status operation (instance = the new row, label = the list's row-status column, value 4
// create-and-go or 5 create-and-wait) and the other columns of the request.
class CRowS : public COpMarks
{
public:
    CRowS() = default;
    CRowS(const COp& rowStatusOp, const CParam& rowData) : m_RowStatusOp(rowStatusOp), m_RowData(rowData) {}

    const COp& RowStatusOp() const { return m_RowStatusOp; }
    // Object: column -> value of the request (an empty object when the request gave none).
    const CParam& GetRowData() const { return m_RowData; }
    const COid& RowInst() const { return m_RowStatusOp.Inst(); }

private:
    COp m_RowStatusOp;
    CParam m_RowData{CParam::PT_OBJECT};
};
}  // namespace ZEL
