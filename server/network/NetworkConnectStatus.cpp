#include "NetworkConnectStatus.h"

#include "IMemAdapter.h"
#include "ProductConstants.h"

#include "CFs.h"
#include "CFunctor.h"
#include "CNetworkSettings.h"
#include "COp.h"
#include "COpS.h"
#include "CParam.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CTxnS.h"
#include "Str.h"

#include <map>

namespace
{
const char* const LIST = "NetworkConnectStatus";

// The display alias each port gets on its first start (while its alias is still its name).
const std::map<std::string, std::string> DEFAULT_ALIASES = {
    {"eth0", "ETH1/POE+"},
    {"eth1", "ETH2"},
    {"eth2", "SFP"},
};
const std::map<std::string, uint32_t> PORT_INDEX = {{"eth0", 0}, {"eth1", 1}, {"eth2", 2}};

uint32_t ToUnsigned(const std::string& text)
{
    uint32_t number = 0;
    QW::Str::FromStr(text, number);
    return number;
}
}  // namespace

NetworkConnectStatus::NetworkConnectStatus(ZEL::CNetworkSettings& settings, ZEL::CServerDataEngine& engine,
                                           QW::CSchedule& schedule, IMemAdapter& fpga, PhyAdapter& phy)
    : m_NetworkSettings(settings),
      m_Engine(engine),
      m_Inst(".0"),
      m_Schedule(schedule),
      m_Fpga(fpga),
      m_PhyAdapter(phy),
      m_Log(log4cpp::Category::getInstance("kvz.networkconnectStatus"))
{
    SetupDG();
    InitNetworkName();
    m_Schedule.AddEvent(QW::MakeFunctor(this, &NetworkConnectStatus::NetworkConnectStatusMonitor), POLL_PERIOD_MS,
                        true);
}

ZEL::CParam NetworkConnectStatus::ReadColumn(const char* column) const
{
    return m_Engine.ReadColumns(DB_AUTH_USER, ZEL::CParam(column)).Val()[column];
}

void NetworkConnectStatus::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void NetworkConnectStatus::SetupDG()
{
    m_Log.debug("%s", "SetupDG");
    m_Engine.CreateList(LIST, m_Inst, this);
    const ZEL::CParam names = ReadColumn("networkadapterName");
    for (size_t i = 0; i < names.Length(); ++i)
    {
        ZEL::CParam row(ZEL::CParam::PT_OBJECT);
        row["networkconnectName"] = ZEL::CParam(names[i].ToString());
        for (const char* column : {"networkconnectTotalTxBitrate", "networkconnectTotalRxBitrate",
                                   "networkconnectLinkSpeedStatus", "networkconnectLinkStatus"})
        {
            row[column] = ZEL::CParam("0");
        }
        m_Engine.InsertRow(LIST, m_Inst, ZEL::COid(names.GetKey(i)), row);
    }
}

void NetworkConnectStatus::InitNetworkName()
{
    ZEL::CParam columns(ZEL::CParam::PT_LIST);
    for (const char* column : {"networkadapterAlias", "networkadapterIndex", "networkadapterMacAddress"})
    {
        columns.Append(ZEL::CParam(column));
    }
    const ZEL::CRet read = m_Engine.ReadColumns(DB_AUTH_USER, columns);
    const ZEL::CParam& aliases = read.Val()["networkadapterAlias"];
    const ZEL::CParam& indexes = read.Val()["networkadapterIndex"];
    const ZEL::CParam& macs = read.Val()["networkadapterMacAddress"];

    std::string mac;
    bool aliasChanged = false;
    for (size_t i = 0; i < aliases.Length(); ++i)
    {
        const std::string key = aliases.GetKey(i);
        if (indexes.KeyExists(key) && ToUnsigned(indexes[key].ToString()) == 0)
        {
            mac = macs[key].ToString();
        }
        const auto alias = DEFAULT_ALIASES.find(aliases[i].ToString());
        if (alias != DEFAULT_ALIASES.end())
        {
            Publish("networkadapterAlias", ZEL::COid(key), alias->second);
            aliasChanged = true;
        }
    }

    std::string model = m_Engine.GetVar(DB_AUTH_USER, "unitModel", m_Inst).Val().ToString();
    if (model == MODEL_TRANSCEIVER)
    {
        model = MODEL_TRANSCEIVER_SHORT;
    }
    const std::string saved = std::string(SAVE_FOLDER) + SETTINGS_FILE;
    const std::string factory = std::string(PROTECTED_FOLDER) + SETTINGS_FILE;
    if (!QW::CFs::FsNodeExists(saved) && !QW::CFs::FsNodeExists(factory))
    {
        m_Log.debug("%s(%u): The %s and %s files are not exist.", "InitNetworkName", __LINE__, saved.c_str(),
                    factory.c_str());
        // A host name the data model holds already (a saved value a client wrote before the
        // settings file was first written) is the unit's own and is kept.
        if (!m_Engine.GetVar(DB_AUTH_USER, "networksettingsHostnameNew", m_Inst, false).Success())
        {
            Publish("networksettingsHostnameNew", m_Inst, model + "_" + mac);
        }
        Apply();
    }
    else if (aliasChanged)
    {
        Apply();
    }
}

void NetworkConnectStatus::Apply()
{
    ZEL::COpS ops(ZEL::COp("networksettingsApplyNew", m_Inst, ZEL::CParam("1")));
    ZEL::CTxnS txn;
    m_NetworkSettings.ExecuteOp(ops, txn, m_Engine);
}

void NetworkConnectStatus::NetworkConnectStatusMonitor()
{
    LinkSpeed_e speed = LinkSpeed_e(0);
    LinkStatus_e status = LinkStatus_e(0);
    Duplex_e duplex = Duplex_e(0);
    const ZEL::CParam names = ReadColumn("networkadapterName");
    for (size_t i = 0; i < names.Length(); ++i)
    {
        const std::string name = names[i].ToString();
        // The port called "eth1" is served by the PHY at the port table's "eth2" row.
        m_PhyAdapter.GetLinkStatus(name == "eth1" ? "eth2" : name, speed, status, duplex);
        const auto port = PORT_INDEX.find(name);
        if (port == PORT_INDEX.end())
        {
            continue;
        }
        m_Fpga.Write(RX_SELECT_REG, port->second);
        const uint32_t rxFigure = m_Fpga.Read(RX_FIGURE_REG);
        m_Fpga.Write(TX_SELECT_REG, port->second);
        const uint32_t txFigure = m_Fpga.Read(TX_FIGURE_REG);

        // Bits per byte, in 64 bits: a figure of 2^29 or more would wrap in 32.
        uint64_t rxBitrate = 0;
        uint64_t txBitrate = 0;
        if (status == LINK_STATUS_UP)
        {
            rxBitrate = uint64_t(rxFigure) * 8u;
            txBitrate = uint64_t(txFigure) * 8u;
        }
        else
        {
            speed = LINK_SPEED_LINK_DOWN;
        }
        const ZEL::COid row(names.GetKey(i));
        Publish("networkconnectName", row, name);
        Publish("networkconnectTotalTxBitrate", row, std::to_string(txBitrate));
        Publish("networkconnectTotalRxBitrate", row, std::to_string(rxBitrate));
        Publish("networkconnectLinkSpeedStatus", row, std::to_string(uint32_t(speed)));
        Publish("networkconnectLinkStatus", row, std::to_string(uint32_t(status)));
    }
}

void NetworkConnectStatus::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                       const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s inst %s oldVal %s newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
}
