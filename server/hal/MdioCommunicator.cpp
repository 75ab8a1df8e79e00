#include "MdioCommunicator.h"

#include "Clock.h"

MdioCommunicator::MdioCommunicator(unsigned int physicalBase, unsigned int size)
    : m_MemRef(QW::CPtrRef<MemAdapter>::Make(physicalBase, size)),
      m_Mem(m_MemRef.Get()),
      m_Log(log4cpp::Category::getInstance("korvalen.mdiocommunicator"))
{
}

MdioCommunicator::MdioCommunicator(unsigned int physicalBase, unsigned int size, IMemAdapter& store)
    : m_MemRef(QW::CPtrRef<MemAdapter>::Make(physicalBase, size, store)),
      m_Mem(m_MemRef.Get()),
      m_Log(log4cpp::Category::getInstance("korvalen.mdiocommunicator"))
{
}

int MdioCommunicator::Transfer(uint32_t frame, const char* function) const
{
    if ((m_Mem->Read(REG_NETWORK_STATUS) & NETWORK_STATUS_IDLE) == 0)
    {
        return MDIO_BUSY;
    }
    m_Mem->Write(REG_PHY_MAINTENANCE, frame);
    for (uint32_t poll = 0; poll < COMPLETION_POLLS; ++poll)
    {
        if ((m_Mem->Read(REG_NETWORK_STATUS) & NETWORK_STATUS_IDLE) != 0)
        {
            return MDIO_SUCCESS;
        }
        QW::Clock::SleepMs(COMPLETION_POLL_MS);
    }
    m_Log.error("MdioCommunicator:: %s Wait Mgtcr comletion timeout error", function);
    return MDIO_SUCCESS;
}

int MdioCommunicator::XEmacPsPhyRead(unsigned int phyAddress, unsigned int registerNum, uint16_t* value) const
{
    if (phyAddress > MAX_ADDRESS || registerNum > MAX_ADDRESS || value == nullptr)
    {
        return MDIO_INVALID_ADDRESS;
    }
    const int status = Transfer(MAINTENANCE_READ | phyAddress << 23 | registerNum << 18, "XEmacPsPhyRead");
    if (status == MDIO_SUCCESS)
    {
        *value = static_cast<uint16_t>(m_Mem->Read(REG_PHY_MAINTENANCE) & 0xffffU);
    }
    return status;
}

int MdioCommunicator::XEmacPsPhyWrite(unsigned int phyAddress, unsigned int registerNum, uint16_t value)
{
    if (phyAddress > MAX_ADDRESS || registerNum > MAX_ADDRESS)
    {
        return MDIO_INVALID_ADDRESS;
    }
    return Transfer(MAINTENANCE_WRITE | phyAddress << 23 | registerNum << 18 | value, "XEmacPsPhyWrite");
}
