/*
 * Answers i2c-dev requests from in-process bus models by hooking the bus layer in two places. The
 * operation table given to a routed bus records each opened descriptor with its bus index, and an
 * ioctl hook looks descriptors up there and sends register, block and raw transfers to the model.
 * A descriptor without a model goes on to the previous hook or the system call. Route sets up and
 * takes down both hooks. One mutex guards the tables they share, and it is released before a model
 * or the kernel is called.
 */
#include "SimI2cDev.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "I2cBus.h"
#include "I2cBusDescription.h"
#include "Path.h"

namespace SimI2cDev
{
namespace
{
// The largest kernel message and the most messages one request takes.
constexpr size_t kMaxMessage = 8192;
constexpr size_t kMaxDescription = 1 << 20;
constexpr char kStateFolder[] = "/var/lib/korvalen-sim/i2c";

struct OpenBus_t
{
    // Index into s_Models. The model is looked up anew for each request, so rerouting a bus also
    // affects descriptors that are already open.
    int bus;
    uint8_t address;
};

std::mutex s_Mutex;  // guards everything below
CI2cBusModel* s_Models[I2C_BUS_COUNT] = {};
std::map<int, OpenBus_t> s_OpenBuses;  // descriptor -> its bus and the address last set
// Null while the hook is not installed or when there was none before it; SimIoctl then calls
// ioctl(2) itself.
I2cIoctl_t s_PreviousIoctl = nullptr;
bool s_IoctlInstalled = false;
// Owns the models InstallBoardBuses made; s_Models holds plain pointers and frees nothing.
std::unique_ptr<CI2cBusModel> s_BoardBuses[I2C_BUS_COUNT];

int Fail(int error)
{
    errno = error;
    return -1;
}

int OpenSimBus(I2cHandle* handle)
{
    const int ret = i2c_open_bus(handle);
    if (ret == 0)
    {
        // Recorded only after a successful open, when the descriptor is known. Address 0 stands
        // until the first I2C_SLAVE request.
        std::lock_guard<std::mutex> hold(s_Mutex);
        s_OpenBuses[handle->fd] = OpenBus_t{handle->index, 0};
    }
    return ret;
}

int CloseSimBus(I2cHandle* handle)
{
    if (handle != nullptr)
    {
        // The entry goes before the descriptor is closed: once closed, its number can be given to
        // another open, and a late erase could remove that one's entry.
        std::lock_guard<std::mutex> hold(s_Mutex);
        s_OpenBuses.erase(handle->fd);
    }
    return i2c_close_bus(handle);
}

const I2cOperations_t& SimOperations()
{
    // Built once from a copy of the i2c-dev table, so every operation but open and close stays the
    // ordinary one. Being static, its address stays valid for the buses it is handed to.
    static const I2cOperations_t ops = [] {
        I2cOperations_t table = i2c_dev_operations();
        table.open = OpenSimBus;
        table.close = CloseSimBus;
        return table;
    }();
    return ops;
}

int Smbus(CI2cBusModel& bus, uint8_t address, const i2c_smbus_ioctl_data& args)
{
    if (args.data == nullptr || (args.read_write != I2C_SMBUS_READ && args.read_write != I2C_SMBUS_WRITE))
        return Fail(EINVAL);
    i2c_smbus_data& data = *args.data;
    const bool reading = args.read_write == I2C_SMBUS_READ;
    bool acknowledged = false;
    switch (args.size)
    {
    case I2C_SMBUS_BYTE_DATA:
        acknowledged = reading ? bus.ReadRegister(address, args.command, data.byte)
                               : bus.WriteRegister(address, args.command, data.byte);
        break;
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    {
        // The old block form always reads a whole block.
        const size_t count =
            reading && args.size == I2C_SMBUS_I2C_BLOCK_BROKEN ? I2C_SMBUS_BLOCK_MAX : data.block[0];
        // A block holds at most 32 bytes. A read in the newer form takes its length from block[0],
        // so 40 or 0 there is refused, while a write of 0 bytes is passed on.
        if (count > I2C_SMBUS_BLOCK_MAX || (reading && count == 0))
            return Fail(EINVAL);
        acknowledged = reading ? bus.ReadBlock(address, args.command, &data.block[1], count)
                               : bus.WriteBlock(address, args.command, &data.block[1], count);
        // block[0] carries the length and the data starts at block[1]. After a read in the old
        // form this tells the caller that 32 bytes came back.
        if (acknowledged && reading)
            data.block[0] = static_cast<uint8_t>(count);
        break;
    }
    default:
        return Fail(EOPNOTSUPP);
    }
    return acknowledged ? 0 : Fail(ENXIO);
}

int ReadWrite(CI2cBusModel& bus, const i2c_rdwr_ioctl_data& args)
{
    if (args.msgs == nullptr || args.nmsgs == 0 || args.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
        return Fail(EINVAL);
    for (uint32_t i = 0; i < args.nmsgs; ++i)
    {
        const i2c_msg& message = args.msgs[i];
        // Messages are checked and run one at a time, so those before a refused one have already
        // reached the model. A null buffer is accepted only with length 0.
        if ((message.flags & I2C_M_TEN) != 0 || message.addr > 0x7F || message.len > kMaxMessage ||
            (message.buf == nullptr && message.len > 0))
            return Fail(EINVAL);
        const uint8_t address = static_cast<uint8_t>(message.addr);
        const bool acknowledged = (message.flags & I2C_M_RD) != 0 ? bus.Receive(address, message.buf, message.len)
                                                                  : bus.Send(address, message.buf, message.len);
        if (!acknowledged)
            return Fail(ENXIO);
    }
    // Success is the number of messages, not 0, as I2C_RDWR returns it.
    return static_cast<int>(args.nmsgs);
}

// In place of ioctl(2): answers the requests on a simulated bus's descriptor, hands every other on.
int SimIoctl(int fd, unsigned long request, unsigned long arg)
{
    std::unique_lock<std::mutex> hold(s_Mutex);
    const auto found = s_OpenBuses.find(fd);
    CI2cBusModel* bus = found != s_OpenBuses.end() ? s_Models[found->second.bus] : nullptr;
    if (bus == nullptr)
    {
        // Copied under the lock because Route may change it as soon as the lock is released.
        const I2cIoctl_t previous = s_PreviousIoctl;
        hold.unlock();
        return previous != nullptr ? previous(fd, request, arg) : ::ioctl(fd, request, arg);
    }
    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE)
    {
        if (arg > 0x7F)
            return Fail(EINVAL);
        // The address belongs to the descriptor, so two handles open on one bus can talk to
        // different chips.
        found->second.address = static_cast<uint8_t>(arg);
        return 0;
    }
    const uint8_t address = found->second.address;
    // The model has a lock of its own; the two buses need not wait for each other.
    hold.unlock();
    switch (request)
    {
    case I2C_SMBUS:
        return Smbus(*bus, address, *reinterpret_cast<const i2c_smbus_ioctl_data*>(arg));
    case I2C_RDWR:
        return ReadWrite(*bus, *reinterpret_cast<const i2c_rdwr_ioctl_data*>(arg));
    default:
        return Fail(ENOTTY);
    }
}

bool ReadDescription(const std::string& path, std::string& text)
{
    struct stat st{};
    // A real i2c device node is a character device and fails this test, which leaves its bus with
    // the kernel.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    // An empty file counts as read: the failed insertion marks only the string stream, and the
    // input stream stays good. A file that cannot be opened has its fail bit set and gives false.
    return in.good() || in.eof();
}
}  // namespace

bool Route(int index, CI2cBusModel* model)
{
    if (index < 0 || index >= I2C_BUS_COUNT)
        return false;
    std::lock_guard<std::mutex> hold(s_Mutex);
    s_Models[index] = model;
    i2c_set_operations(index, model != nullptr ? &SimOperations() : nullptr);
    bool anyRouted = false;
    for (CI2cBusModel* routed : s_Models)
        anyRouted = anyRouted || routed != nullptr;
    // Installed with the first routed bus only. Installing again for the second would save
    // SimIoctl as its own predecessor, and it would call itself without end.
    if (anyRouted && !s_IoctlInstalled)
    {
        s_PreviousIoctl = i2c_set_ioctl(SimIoctl);
        s_IoctlInstalled = true;
    }
    else if (!anyRouted && s_IoctlInstalled)
    {
        i2c_set_ioctl(s_PreviousIoctl);
        s_PreviousIoctl = nullptr;
        s_IoctlInstalled = false;
    }
    return true;
}

CScopedBus::CScopedBus(CI2cBusModel& model) : m_Index(model.Bus()) { Route(m_Index, &model); }

// Hands the bus back to the kernel; a model routed before this scope is not restored.
CScopedBus::~CScopedBus() { Route(m_Index, nullptr); }

int InstallBoardBuses()
{
    log4cpp::Category& log = log4cpp::Category::getInstance("sim.chips");
    int routed = 0;
    for (int index = 0; index < I2C_BUS_COUNT; ++index)
    {
        const std::string path = QW::Path::Resolve(parrI2cDevName[index]);
        std::string text;
        if (!ReadDescription(path, text))
            continue;
        if (text.size() > kMaxDescription)
        {
            log.error("simulated I2C bus %d: %s is larger than %zu bytes; no chip answers on it", index,
                      path.c_str(), kMaxDescription);
            // The bus is still routed, with a model made from empty text, so requests do not reach
            // the kernel.
            text.clear();
        }
        std::vector<std::string> errors;
        std::unique_ptr<CI2cBusModel> bus = I2cBusDescription::MakeBus(index, text, kStateFolder, errors);
        for (const std::string& error : errors)
            log.error("simulated I2C bus %d: %s: %s (left out)", index, path.c_str(), error.c_str());
        std::string addresses;
        for (const uint8_t address : bus->Addresses())
            addresses += " " + CI2cBusModel::AddressText(address);
        log.info("simulated I2C bus %d: chips at%s", index, addresses.empty() ? " no address" : addresses.c_str());
        // Routed before the move below replaces an earlier model, so s_Models does not keep a
        // pointer to a destroyed one.
        Route(index, bus.get());
        s_BoardBuses[index] = std::move(bus);
        ++routed;
    }
    return routed;
}
}  // namespace SimI2cDev
