#include "CZelFile.h"

namespace ZEL
{
CZelFile::CZelFile(const std::string& path) : m_Path(path)
{
    m_Loaded = m_Document.DeserializeFile(path);  // logs what went wrong
}

const CParam& CZelFile::Body() const
{
    return m_Document.KeyExists("Body") ? m_Document["Body"] : m_Document;
}
}  // namespace ZEL
