/*
 * Builds a board root on disk from the BoardContents tables and a BoardProfile, and later notes in
 * its marker file that the board has started. Make checks or empties the folder, writes the
 * marker, then runs one step after another until one fails. The steps name files by board path,
 * which QW::Path::Resolve maps below the root while a CScopedRoot is alive, so they must run
 * inside that scope. Helpers return false after storing the reason in m_Error, and callers pass
 * that false straight up.
 */
#include "CSimBoard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "BoardContents.h"
#include "EdidImage.h"
#include "CFs.h"
#include "I2cBus.h"
#include "I2cBusDescription.h"
#include "Path.h"
#include "StandInScript.h"
#include "Template.h"

namespace fs = std::filesystem;

namespace
{
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The link itself is examined, not its target, so a symlink to a genuine marker does not count.
// Just the first line is compared, because mode and started lines may follow it; a file shorter
// than that line fails the read and is refused.
bool IsMarker(const fs::path& marker)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec)))
        return false;
    std::ifstream in(marker, std::ios::binary);
    std::string head(std::strlen(BoardContents::kMarkerText), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return in.good() && head == BoardContents::kMarkerText;
}
}  // namespace

// Keeps the name as given and touches nothing on disk. m_Root stays empty until Make or
// MarkStarted works it out.
CSimBoard::CSimBoard(const std::string& folder) : m_Folder(folder) {}

bool CSimBoard::IsMadeRoot(const std::string& folder)
{
    // The leading slash of the board path is cut off because joining an absolute path with the /
    // operator would discard the folder and look in the host's own root.
    return IsMarker(fs::path(folder) / std::string(BoardContents::kMarkerPath).substr(1));
}

// Reads the marker, adds the started line and swaps the new text in by rename. Calling it again on
// a started board changes nothing and still returns true. Make writes a marker without this line,
// so a board made again counts as not started.
bool CSimBoard::MarkStarted()
{
    std::error_code ec;
    m_Root = fs::absolute(m_Folder, ec).lexically_normal().string();
    if (m_Folder.empty() || ec)
        return Fail("no board root folder given");
    if (!IsMadeRoot(m_Root))
        return Fail(m_Root + " is not a board root made by korvalen-sim init");
    const fs::path marker = fs::path(m_Root) / std::string(BoardContents::kMarkerPath).substr(1);
    std::ifstream in(marker, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return FailErrno("cannot read", marker.string());
    // A newline is put before the text so that the search matches a whole line, even the first
    // one. A line such as "notstarted=yes" therefore does not count as the started line.
    if (("\n" + text).find(std::string("\n") + BoardContents::kStartedLine) != std::string::npos)
        return true;
    QW::Path::CScopedRoot root(m_Root);
    // The temporary file sits beside the marker because rename replaces a file in one step only
    // within a single file system.
    const std::string temporary = std::string(BoardContents::kMarkerPath) + ".new";
    if (!WriteText(temporary, text + BoardContents::kStartedLine, 0644))
        return false;
    if (::rename(QW::Path::Resolve(temporary).c_str(), marker.c_str()) != 0)
    {
        // unlink may overwrite errno, so the reason rename failed is kept across the cleanup and
        // put back for the message.
        const int error = errno;
        ::unlink(QW::Path::Resolve(temporary).c_str());
        errno = error;
        return FailErrno("cannot replace", marker.string());
    }
    return true;
}

bool CSimBoard::Fail(const std::string& what)
{
    m_Error = what;
    return false;
}

// Reads errno at the moment of the call, so it must follow the failed call directly; a caller that
// cleans up first has to save errno and restore it.
bool CSimBoard::FailErrno(const std::string& what, const std::string& path)
{
    return Fail(what + " " + path + ": " + std::strerror(errno));
}

// The && chain stops at the first step that fails, and Error() then holds that step's reason. What
// was already written stays on disk, marker included. Folders come before links and host file
// copies, since neither symlink nor copy_file makes a missing parent folder. The Dante module is
// copied only when the profile asks for it.
bool CSimBoard::Make(const BoardProfile& profile)
{
    if (!PrepareFolder())
        return false;
    QW::Path::CScopedRoot root(m_Root);
    // The marker goes first: a root whose making broke off can then be made again.
    return WriteText(BoardContents::kMarkerPath,
                     std::string(BoardContents::kMarkerText) + "mode=" + profile.mode + "\n", 0644) &&
           MakeFolders() && MakeLinks() && WriteFiles(profile.Substitutions(m_Root)) &&
           MakeImageLink(profile) && CopyHostFiles() && (!profile.dante || CopyDanteModule()) && WriteStandIns() &&
           MakeGpioTree() && MakeUsbTree(profile) && MakeMemFile() && WriteI2cBuses() && WriteEdids();
}

// Decides whether the folder may be used and sets m_Root. A missing folder is created, an empty
// one is accepted as it is, and one with contents must carry the marker before anything in it is
// removed.
bool CSimBoard::PrepareFolder()
{
    if (m_Folder.empty())
        return Fail("no board root folder given");
    if (m_Folder.find_first_of("\n\r") != std::string::npos)
        return Fail("a board root folder name may not hold a line break");
    std::error_code ec;
    // Normalizing is done on the text alone, so "/tmp/.." becomes "/" and is caught by the check
    // below.
    fs::path folder = fs::absolute(m_Folder, ec).lexically_normal();
    if (ec)
        return Fail("cannot tell where " + m_Folder + " is: " + ec.message());
    std::string text = folder.string();
    // Normalizing keeps a trailing slash, as in "/tmp/board/". It is dropped so that the root has
    // one spelling, while a lone "/" is left for the next check to refuse.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text == "/")
        return Fail("the board root cannot be / itself");
    m_Root = text;
    folder = text;

    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status))
    {
        // The earlier status call follows links, so a dangling link looks like a missing folder
        // there. Looking at the link itself tells the two apart.
        if (fs::exists(fs::symlink_status(folder, ec)))
            return Fail(m_Root + " is a link to nothing; refusing to use it");
        if (!fs::create_directories(folder, ec) && ec)
            return Fail("cannot make " + m_Root + ": " + ec.message());
        return true;
    }
    if (!fs::is_directory(status))
        return Fail(m_Root + " exists and is not a folder");
    if (fs::is_empty(folder, ec))
        return true;
    // is_empty also returns false when it fails, so the error has to be ruled out before the
    // folder is treated as holding something.
    if (ec)
        return Fail("cannot read " + m_Root + ": " + ec.message());
    const fs::path marker = folder / std::string(BoardContents::kMarkerPath).substr(1);
    if (!IsMarker(marker))
        return Fail(m_Root + " is not empty and was not made by korvalen-sim; refusing to write into it");
    // One of ours: empty it, so the new board carries nothing of the old one. Links inside are
    // removed, never followed. The listing is taken whole before anything goes. The marker stays
    // (Make writes it anew first), so a folder whose emptying broke off is still known as ours.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    {
        // The comparison works on path text: both sides are the same folder value joined with a
        // file name, so the marker matches exactly.
        if (entry.path() != marker)
            entries.push_back(entry.path());
    }
    if (ec)
        return Fail("cannot read " + m_Root + ": " + ec.message());
    for (const fs::path& entry : entries)
    {
        fs::remove_all(entry, ec);
        if (ec)
            return Fail("cannot empty " + m_Root + ": " + entry.string() + ": " + ec.message());
    }
    return true;
}

// Folders are made in table order, each with the permissions its entry gives.
bool CSimBoard::MakeFolders()
{
    for (const auto& folder : BoardContents::Folders())
    {
        if (!QW::CFs::MkDir(folder.path, folder.perms))
            return FailErrno("cannot make", QW::Path::Resolve(folder.path));
    }
    return true;
}

// The target goes into the link exactly as given and is not resolved against the root. An existing
// entry at the path makes symlink fail, so a link can be made only once per root.
bool CSimBoard::MakeLink(const std::string& boardPath, const std::string& target)
{
    const std::string path = QW::Path::Resolve(boardPath);
    if (::symlink(target.c_str(), path.c_str()) != 0)
        return FailErrno("cannot link", path);
    return true;
}

bool CSimBoard::MakeLinks()
{
    for (const auto& link : BoardContents::Links())
    {
        if (!MakeLink(link.path, link.target))
            return false;
    }
    return true;
}

// Creates or truncates the file and writes the text until the last byte is out. Text may hold zero
// bytes, since its size and not a terminator sets the length, and empty text gives an empty file.
bool CSimBoard::WriteText(const std::string& boardPath, const std::string& text, unsigned perms)
{
    const std::string path = QW::Path::Resolve(boardPath);
    // For "/sys/class/x" this gives "/sys/class". For a file directly in the root, such as the
    // marker, it gives an empty string and there is no folder to make.
    const std::string folder = boardPath.substr(0, boardPath.rfind('/'));
    if (!folder.empty() && !QW::CFs::MkDir(folder, 0755))
        return FailErrno("cannot make", QW::Path::Resolve(folder));
    // O_NOFOLLOW makes the open fail when the last part of the path is a symlink, so the text
    // cannot land in the link's target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perms);
    if (fd < 0)
        return FailErrno("cannot write", path);
    // The mode passed to open is reduced by the process's umask; fchmod sets the exact bits.
    // Read-only modes such as 0444 do not hinder the writing below, as the descriptor is already
    // open.
    bool ok = ::fchmod(fd, perms) == 0;
    for (size_t done = 0; ok && done < text.size();)
    {
        // write may take fewer bytes than asked, so the loop goes on from the count done so far. A
        // call interrupted by a signal before writing anything is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    if (!ok)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return FailErrno("cannot write", path);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0)
        return FailErrno("cannot write", path);
    return true;
}

bool CSimBoard::WriteFiles(const std::map<std::string, std::string>& values)
{
    for (const auto& file : BoardContents::Files())
    {
        const std::string text = FillTemplate(file.text, values);
        // The check runs on the filled-in text, so a value that breaks the JSON, such as a root
        // path with a quote in it, is caught before the file is written. accept returns false on
        // bad input and does not throw.
        if (EndsWith(file.path, ".json") && !nlohmann::json::accept(text))
            return Fail(std::string("the board's template of ") + file.path + " is not valid JSON");
        if (!WriteText(file.path, text, file.perms))
            return false;
    }
    return true;
}

bool CSimBoard::WriteEdids()
{
    for (const auto& edid : BoardContents::Edids())
    {
        const std::vector<uint8_t> bytes = EdidImage::Build(edid.content);
        // The string is built from a range, so zero bytes in the EDID are kept.
        if (!WriteText(edid.path, std::string(bytes.begin(), bytes.end()), 0644))
            return false;
    }
    return true;
}

bool CSimBoard::MakeImageLink(const BoardProfile& profile)
{
    // Relative, as the unit mode check expects: the boot folder followed by the target names the
    // image.
    return MakeLink(BoardContents::kImageLink, profile.image);
}

// Mode 0755 makes the generated scripts executable, so they can be run by path like the programs
// they stand in for.
bool CSimBoard::WriteStandIns()
{
    for (const auto& standIn : BoardContents::StandIns())
    {
        if (!WriteText(standIn.path, StandInScript(standIn), 0755))
            return false;
    }
    return true;
}

bool CSimBoard::CopyDanteModule()
{
    std::error_code ec;
    // The link /proc/self/exe names the running program, so the module is looked for in that
    // program's folder whatever the current directory is.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / BoardContents::kDanteModuleProgram;
    if (ec || !fs::is_regular_file(program, ec))
        return Fail("the fake Dante module " + program.string() + " is missing; build korvalen-dante-fake");
    const std::string path = QW::Path::Resolve(BoardContents::kDanteModulePath);
    fs::create_directories(fs::path(path).parent_path(), ec);
    // This call sets ec anew, so a folder that could not be made shows up here as a failed copy.
    fs::copy_file(program, path, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(path, fs::perms(0755), ec);
    if (ec)
        return Fail("cannot copy the fake Dante module to " + path + ": " + ec.message());
    return true;
}

bool CSimBoard::CopyHostFiles()
{
    for (const auto& file : BoardContents::HostFiles())
    {
        std::error_code ec;
        const std::string path = QW::Path::Resolve(file.path);
        // copy_file follows a link on the host side and copies the contents, so the board gets a
        // regular file even where the host's path is a symlink.
        fs::copy_file(file.host, path, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return Fail("cannot copy the host's " + std::string(file.what) + " " + file.host + " to " + path + ": " +
                        ec.message());
        // The table's permissions replace whatever mode the copy came with.
        fs::permissions(path, fs::perms(file.perms), ec);
        if (ec)
            return Fail("cannot set the mode of " + path + ": " + ec.message());
    }
    return true;
}

// Each pin gets four small text files in the layout of the kernel's sysfs GPIO folders, each value
// ending in a newline. Pin 12, for example, would live in /sys/class/gpio/gpio12.
bool CSimBoard::MakeGpioTree()
{
    for (const auto& pin : BoardContents::GpioPins())
    {
        const std::string folder = "/sys/class/gpio/gpio" + std::to_string(pin.number);
        if (!WriteText(folder + "/direction", std::string(pin.direction) + "\n", 0644) ||
            !WriteText(folder + "/edge", "none\n", 0644) ||
            !WriteText(folder + "/value", std::string(pin.value) + "\n", 0644) ||
            !WriteText(folder + "/active_low", "0\n", 0644))
            return false;
    }
    return true;
}

bool CSimBoard::MakeUsbTree(const BoardProfile& profile)
{
    // As the kernel prints them: ids and classes in hexadecimal, counts in decimal (the interface
    // count padded to two places), strings with a newline.
    const auto hex = [](unsigned value, int digits)
    {
        // The buffer holds up to six digits plus the newline and the terminator; the calls here
        // ask for two or four. hex(9, 2) gives "09" and a newline.
        char text[8];
        std::snprintf(text, sizeof(text), "%0*x\n", digits, value);
        return std::string(text);
    };
    for (const auto& device : BoardContents::UsbDevices(profile.mode))
    {
        const std::string busId = device.busId;
        const std::string folder = std::string(BoardContents::kUsbDevicesFolder) + "/" + busId;
        // A root hub's interfaces are named after port 0 of its bus.
        const std::string interfaceName =
            (busId.rfind("usb", 0) == 0 ? busId.substr(3) + "-0" : busId) + ":1.0";
        const std::string interface = std::string(BoardContents::kUsbDevicesFolder) + "/" + interfaceName;
        const std::vector<std::pair<std::string, std::string>> files = {
            {folder + "/busnum", std::to_string(device.busnum) + "\n"},
            {folder + "/devnum", std::to_string(device.devnum) + "\n"},
            {folder + "/idVendor", hex(device.idVendor, 4)},
            {folder + "/idProduct", hex(device.idProduct, 4)},
            {folder + "/bDeviceClass", hex(device.deviceClass, 2)},
            {folder + "/bDeviceSubClass", "00\n"},
            {folder + "/bDeviceProtocol", "00\n"},
            {folder + "/bcdDevice", "0100\n"},
            {folder + "/speed", busId.rfind("usb", 0) == 0 ? "5000\n" : "480\n"},
            {folder + "/bNumConfigurations", "1\n"},
            {folder + "/bConfigurationValue", "1\n"},
            {folder + "/bNumInterfaces", " 1\n"},
            {interface + "/bInterfaceNumber", "00\n"},
            {interface + "/bAlternateSetting", " 0\n"},
            {interface + "/bInterfaceClass", hex(device.interfaceClass, 2)},
            {interface + "/bInterfaceSubClass", hex(device.interfaceSubClass, 2)},
            {interface + "/bInterfaceProtocol", hex(device.interfaceProtocol, 2)},
        };
        for (const auto& [path, text] : files)
        {
            if (!WriteText(path, text, 0444))
                return false;
        }
        // A device without one of these strings gets no file for it, not an empty one. The null
        // test must come first, since a std::string cannot be built from a null pointer.
        if ((device.manufacturer != nullptr &&
             !WriteText(folder + "/manufacturer", std::string(device.manufacturer) + "\n", 0444)) ||
            (device.product != nullptr && !WriteText(folder + "/product", std::string(device.product) + "\n", 0444)))
            return false;
    }
    return MakeUsbIpDrivers();
}

bool CSimBoard::MakeUsbIpDrivers()
{
    // The USB/IP drivers' attributes record what the server writes; no kernel answers them, so
    // the port table stays as it is made: 8 high-speed and 8 super-speed ports, all free.
    for (const char* name : {"match_busid", "bind", "unbind", "rebind"})
    {
        if (!WriteText(std::string(BoardContents::kUsbIpHostFolder) + "/" + name, "", 0644))
            return false;
    }
    std::string status = "hub port sta spd dev      sockfd local_busid\n";
    // Ports 0 to 7 are labelled "hs" and 8 to 15 "ss", so port 8 reads "ss  0008 004 000" and so
    // on. The loop count has to agree with the "16" written to nports.
    for (int port = 0; port < 16; ++port)
    {
        char line[64];
        std::snprintf(line, sizeof line, "%s  %04d 004 000 00000000 000000 0-0\n", port < 8 ? "hs" : "ss", port);
        status += line;
    }
    const std::string vhci = BoardContents::kVhciFolder;
    return WriteText(vhci + "/status", status, 0444) && WriteText(vhci + "/nports", "16\n", 0444) &&
           WriteText(vhci + "/attach", "", 0644) && WriteText(vhci + "/detach", "", 0644);
}

// A file offset equals the physical address, with no base subtracted: the register window at
// 0x80000000 begins 2 GiB into the file. Parts that are never written read back as zeros.
bool CSimBoard::MakeMemFile()
{
    // Sparse: the apparent size covers every physical area, the disk holds only what is written.
    const std::string path = QW::Path::Resolve(BoardContents::kMemPath);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return FailErrno("cannot make", path);
    // The size must be set to the full range even though little is written, because mapping pages
    // past a file's end gives a bus error on access.
    if (::ftruncate(fd, static_cast<off_t>(BoardContents::kMemSize)) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return FailErrno("cannot size", path);
    }
    for (const auto& word : BoardContents::MemWords())
    {
        // The word is stored in the byte order of the machine running this program, four bytes at
        // its address.
        const uint32_t value = word.value;
        if (::pwrite(fd, &value, sizeof value, static_cast<off_t>(word.address)) != ssize_t(sizeof value))
        {
            const int error = errno;
            ::close(fd);
            errno = error;
            return FailErrno(std::string("cannot write the ") + word.what + " into", path);
        }
    }
    ::close(fd);
    return true;
}

// Writes one file per bus, also for a bus without chips. A chip appears only if its bus number is
// from 0 to I2C_BUS_COUNT - 1.
bool CSimBoard::WriteI2cBuses()
{
    // Each bus's device path holds the description of its chips, which the server reads back.
    for (int bus = 0; bus < I2C_BUS_COUNT; ++bus)
    {
        std::vector<I2cBusDescription::Chip_t> chips;
        for (const auto& chip : BoardContents::I2cChips())
        {
            if (chip.bus != bus)
                continue;
            std::vector<std::string> errors;
            // The table entry is put into the description's own text form and parsed back, so a
            // bad model or setting that the parser rejects stops the making here and not when the
            // server reads the file. One line must give exactly one chip.
            const std::string line = CI2cBusModel::AddressText(static_cast<uint8_t>(chip.address)) + " " +
                                     chip.model + " " + chip.settings + " # " + chip.what;
            std::vector<I2cBusDescription::Chip_t> parsed = I2cBusDescription::Parse(line, errors);
            if (!errors.empty() || parsed.size() != 1)
                return Fail("the board's I2C chip line \"" + line + "\" is not valid: " +
                            (errors.empty() ? std::string("no chip") : errors.front()));
            chips.push_back(parsed.front());
        }
        if (!WriteText(parrI2cDevName[bus], I2cBusDescription::Format(bus, chips), 0644))
            return false;
    }
    return true;
}
