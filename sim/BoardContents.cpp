#include "BoardContents.h"

#include "UnitInfo.h"

namespace BoardContents
{
namespace
{
// Logging: the terminal from INFO up, the whole story in a rolling file under /var/log/server/.
// log4cpp opens the file name as it stands, so it names the file under the board root.
const char* const kLogConfig = R"(# Logging of the server on a simulated @MODE@ board.
log4cpp.rootCategory=DEBUG, console, file
# A line per API request only when asked for (DEBUG).
log4cpp.category.zel.api.access=INFO

log4cpp.appender.console=ConsoleAppender
log4cpp.appender.console.threshold=INFO
log4cpp.appender.console.layout=PatternLayout
log4cpp.appender.console.layout.ConversionPattern=%d{%Y-%m-%d %H:%M:%S.%l} %p %c: %m%n

log4cpp.appender.file=RollingFileAppender
log4cpp.appender.file.fileName=@ROOT@/var/log/server/server.log
log4cpp.appender.file.maxFileSize=10485760
log4cpp.appender.file.maxBackupIndex=3
log4cpp.appender.file.append=true
log4cpp.appender.file.layout=PatternLayout
log4cpp.appender.file.layout.ConversionPattern=%d{%Y-%m-%d %H:%M:%S.%l} [%t] %p %c: %m%n
)";

// The board description: one main board of id "0614" in a base-edition unit.
const char* const kSystemConfig = R"({
  "Boards": {
    "1": {
      "BoardInfo": {
        "Board": "0614",
        "Assembly": "A0614-100",
        "PI": "PI0614",
        "Rev": "C",
        "BCS": "BCS-03",
        "Run": "R2611",
        "Serial": "@BOARD_SERIAL@"
      },
      "Configuration": {
        "MAC": "@MAC0@",
        "MAC1": "@MAC1@"
      }
    }
  },
  "Unit": {
    "UnitSerial": "@UNIT_SERIAL@",
    "ProductID": "KORVALEN-LITE",
    "Options": {}
  }
}
)";

// The model table: one module per board id of the product family.
const char* const kModels = R"({
  "Body": {
    "Modules": [
      { "HardwareId": "0614", "Key": "0614-01", "Model": "K-TRV-4", "Description": "TRANSCEIVER" },
      { "HardwareId": "0700", "Key": "0700-01", "Model": "K-TRV-3-HDBT", "Description": "TRANSCEIVER" },
      { "HardwareId": "0728", "Key": "0728-01", "Model": "K-TRV-4D", "Description": "TRANSCEIVER" }
    ]
  }
}
)";

// JPEG XS over IPMX and the video codec unit with its compressed audio; the Dante module only on
// a board made with --dante; the model name is used as it is.
const char* const kFeatures = R"({
  "BaseFeatures": {
    "JpegXsIpmx": { "Feature_e": 1, "SupportState": "Supported" },
    "VideoCodecUnit": { "Feature_e": 2, "SupportState": "Supported" },
    "DanteAudio": { "Feature_e": 3, "SupportState": "@DANTE_SUPPORT@" },
    "CompressedAudio": { "Feature_e": 4, "SupportState": "Supported" },
    "ModelAliasFirst": { "Feature_e": 5, "SupportState": "Unsupported" },
    "ModelAliasSecond": { "Feature_e": 6, "SupportState": "Unsupported" }
  }
}
)";

const char* const kVersion = R"(version=1.0.0
productId=KORVALEN-LITE
korvalenDir=korvalen-1.0.0
)";

// The unit's own product id: the one its software and board description carry, so that the
// compliance check finds the unit, its software and its board belonging together.
const char* const kUnitInfo = R"({
  "Unit": {
    "ProductID": "KORVALEN-LITE"
  }
}
)";

// The addresses of the three network ports (see sim/README.md).
const char* const kNetwork = R"({
  "interfaces": {
    "eth0": { "address": "@ADDRESS0@", "mask": "255.255.255.0", "gateway": "@GATEWAY0@", "mac": "@MAC0@" },
    "eth1": { "address": "@ADDRESS1@", "mask": "255.255.255.0", "gateway": "@GATEWAY1@", "mac": "@MAC1@" },
    "eth2": { "address": "@ADDRESS2@", "mask": "255.255.255.0", "gateway": "@GATEWAY2@", "mac": "@MAC2@" }
  }
}
)";

// The unit mode the engine restores at start, as its saved-values file holds it.
const char* const kSaved = R"({
  "values": {
    "unitMode": { ".0": "@UNIT_MODE@" }
  }
}
)";

const char* const kDanteCapability = R"({
  "product": { "devicePrefix": "KORVALEN" },
  "network": { "interfaces": [ "eth0" ] }
}
)";

const char* const kZoneFile = "simulated zone file\n";
}  // namespace

const std::vector<Folder>& Folders()
{
    static const std::vector<Folder> folders = {
        {"/bin", 0755},
        {"/sbin", 0755},
        {"/usr/bin", 0755},
        {"/usr/sbin", 0755},
        {"/usr/local/bin", 0755},
        {"/usr/local/sbin", 0755},
        {"/etc/init.d", 0755},
        {"/etc/korvalen", 0755},
        {"/etc/log4cpp", 0755},
        {"/etc/zoneinfo/Europe", 0755},
        {"/etc/zoneinfo/America", 0755},
        {"/etc/zoneinfo/Asia", 0755},
        {"/dev", 0755},
        {"/tmp", 0755},
        {"/run/vhci_hcd", 0755},
        {"/var/log/server", 0755},
        {"/var/lib/korvalen-sim/exit", 0755},
        {kI2cStateFolder, 0755},
        {"/var/config/zel", 0700},
        {"/var/config/access/caCert", 0700},
        {"/var/config/access/clientCert", 0700},
        {"/var/config/access/privateKey", 0700},
        {"/var/config/protected", 0700},
        {"/var/config/save", 0755},
        {"/var/config/dante_data/capability", 0755},
        {"/media/bootconf", 0755},
        {"/mnt/media/.coredump", 0755},
        {"/mnt/upload", 0755},
        {"/srv/edid/default", 0755},
        {"/srv/edid/pre-defined", 0755},
        {"/srv/edid/copy", 0755},
        {"/srv/edid/upload", 0755},
        {"/srv/lontium/osd", 0755},
        {"/rfs/korvalen-1.0.0/boot", 0755},
        {"/rfs/korvalen-1.0.0/etc", 0755},
        {"/rfs/korvalen-1.0.0/sdp", 0755},
        {"/rfs/korvalen-1.0.0/preview", 0755},
        {"/rfs/korvalen-1.0.0/fonts", 0755},
        {"/rfs/korvalen-1.0.0/var/config", 0755},
        {"/sys/class/gpio", 0755},
        {"/sys/class/net/eth0", 0755},
        {"/sys/class/net/eth1", 0755},
        {"/sys/class/net/eth2", 0755},
        {"/sys/kernel/config/usb_gadget", 0755},
        // The board's one USB device controller, the gadget's port to the computer.
        {"/sys/class/udc/fe200000.usb", 0755},
        {"/sys/bus/iio/devices/iio:device0", 0755},
        {kUsbDevicesFolder, 0755},
        {"/proc/sys/net/ipv4/conf/all", 0755},
        {"/usr/share/oem", 0755},
        {"/usr/share/subsystems", 0755},
    };
    return folders;
}

const std::vector<Link>& Links()
{
    static const std::vector<Link> links = {
        {"/rfs/active", "korvalen-1.0.0"},
        {"/var/run", "../run"},
    };
    return links;
}

const std::vector<File>& Files()
{
    static const std::vector<File> files = {
        {"/etc/log4cpp/server-log4cpp.init", 0644, kLogConfig},
        {"/tmp/systemconfig.json", 0644, kSystemConfig},
        {"/usr/share/oem/models.json", 0644, kModels},
        {"/usr/share/subsystems/baseFeatures.json", 0644, kFeatures},
        {"/rfs/active/etc/version", 0644, kVersion},
        {UNIT_INFO_FILE, 0644, kUnitInfo},
        {"/rfs/active/boot/lite_transmit.bit", 0644, "simulated FPGA image of the encoder\n"},
        {"/rfs/active/boot/lite_receive.bit", 0644, "simulated FPGA image of the decoder\n"},
        {"/etc/korvalen/network.json", 0644, kNetwork},
        {"/var/config/zel/saved.json", 0600, kSaved},
        {"/var/config/dante_data/capability/dante.json", 0644, kDanteCapability},
        {"/etc/timezone", 0644, "/etc/zoneinfo/UTC\n"},
        {"/etc/zoneinfo/UTC", 0644, kZoneFile},
        {"/etc/zoneinfo/Europe/London", 0644, kZoneFile},
        {"/etc/zoneinfo/Europe/Berlin", 0644, kZoneFile},
        {"/etc/zoneinfo/America/New_York", 0644, kZoneFile},
        {"/etc/zoneinfo/America/Los_Angeles", 0644, kZoneFile},
        {"/etc/zoneinfo/Asia/Tokyo", 0644, kZoneFile},
        // The codec unit's encoder and decoder devices: opened, never read.
        {"/dev/allegroIP", 0666, ""},
        {"/dev/allegroDecodeIP", 0666, ""},
        // The frame-buffer synchronisation IP of the encoder's low-latency capture.
        {"/dev/xlnxsync0", 0666, ""},
        {"/proc/cmdline", 0644, "console=ttyPS0,115200 root=/dev/mmcblk0p3 rw rootwait\n"},
        {"/proc/meminfo", 0644,
         "MemTotal:        4028416 kB\nMemFree:         2621440 kB\nCmaTotal:        1048576 kB\nCmaFree:    "
         "      786432 kB\n"},
        {"/proc/sys/net/ipv4/conf/all/force_igmp_version", 0644, "0\n"},
        // 45 degrees Celsius through the sensor's transfer function (raw x 509.314 / 65536 - 280.23).
        {"/sys/bus/iio/devices/iio:device0/in_temp7_raw", 0644, "41849\n"},
        {"/sys/class/gpio/export", 0644, ""},
        // Every port has its link up.
        {"/sys/class/net/eth0/carrier", 0644, "1\n"},
        {"/sys/class/net/eth1/carrier", 0644, "1\n"},
        {"/sys/class/net/eth2/carrier", 0644, "1\n"},
        {"/sys/class/gpio/unexport", 0644, ""},
        {"/var/log/sim-commands.log", 0644, ""},
    };
    return files;
}

const std::vector<HostFile>& HostFiles()
{
    static const std::vector<HostFile> files = {
        {"/bin/sh", "/bin/sh", 0755, "shell"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/rfs/active/fonts/SourceSansPro-Regular.ttf", 0644,
         "font"},
    };
    return files;
}

const std::vector<StandIn>& StandIns()
{
    static const std::vector<StandIn> standIns = {
        {"/bin/mount", StandInKind::Record, 0, "mount"},
        {"/bin/umount", StandInKind::Record, 0, "umount"},
        {"/bin/sync", StandInKind::Record, 0, "sync"},
        {"/bin/systemctl", StandInKind::Record, 0, "the service manager (poweroff)"},
        {"/bin/tar", StandInKind::FileTool, 0, "tar"},
        {"/bin/cp", StandInKind::FileTool, 0, "cp"},
        {"/bin/ln", StandInKind::FileTool, 0, "ln"},
        {"/bin/rm", StandInKind::FileTool, 0, "rm"},
        {"/bin/sed", StandInKind::FileTool, 0, "sed"},
        // tar runs it for compressed archives.
        {"/bin/gzip", StandInKind::FileTool, 0, "gzip"},
        {"/sbin/reboot", StandInKind::Record, 0, "reboot"},
        {"/sbin/poweroff", StandInKind::Record, 0, "poweroff"},
        {"/sbin/modprobe", StandInKind::Record, 0, "modprobe"},
        {"/usr/sbin/rtcwake", StandInKind::Record, 0, "rtcwake"},
        {"/usr/sbin/wpa_supplicant", StandInKind::Record, 0, "the 802.1X supplicant"},
        {"/usr/sbin/default", StandInKind::Record, 0, "the factory reset"},
        {"/usr/sbin/reboot.sh", StandInKind::Record, 0, "the reboot script"},
        {"/usr/bin/wget", StandInKind::Download, 4, "wget"},
        // No supplicant runs on a simulated board, so there is never one to kill.
        {"/usr/bin/pkill", StandInKind::Record, 1, "pkill"},
        {"/etc/init.d/dante", StandInKind::Dante, 0, "the Dante module's init script"},
        {"/etc/init.d/ssh", StandInKind::Ssh, 0, "the ssh init script"},
        {"/etc/init.d/vcu_qos", StandInKind::Record, 0, "the video memory QoS script"},
    };
    return standIns;
}

const std::vector<GpioPin>& GpioPins()
{
    // Every pin the server drives or reads, already exported: writing to the plain export file of a
    // simulated board makes no folder. The keys read 1, released.
    static const std::vector<GpioPin> pins = {
        {334, "out", "1", "MIPI block reset"},
        {337, "out", "0", "green front-panel LED"},
        {338, "out", "0", "amber front-panel LED"},
        {341, "out", "1", "+5 V of the HDMI output (0 = on)"},
        {343, "out", "1", "USB VBUS supply (0 = on)"},
        {344, "out", "0", "analog audio port direction"},
        {358, "out", "1", "I/O expander reset"},
        {359, "out", "1", "analog audio codec reset"},
        {364, "in", "1", "reset key (0 = pressed)"},
        {369, "in", "1", "OSD key (0 = pressed)"},
        {417, "out", "0", "analog audio mute"},
        {420, "out", "1", "LT86121EX reset"},
        {424, "out", "1", "LT9611UXC reset"},
        {429, "out", "1", "LT8668SX reset"},
        {430, "out", "0", "I/O expander access window"},
    };
    return pins;
}

const std::vector<I2cChip>& I2cChips()
{
    // The three HDMI bridge chips have models of their own; the four front-panel indicators each
    // have an LED driver.
    static const std::vector<I2cChip> chips = {
        {0, 0x2B, "lt9611uxc", "", "MIPI-to-HDMI transmitter bridge"},
        {0, 0x4D, "lt86121ex", "firmware=1.0", "HDMI output stage"},
        {1, 0x43, "lt8668sx", "firmware=1.0 osd=1.0 source=1080p60", "HDMI/USB-C receiver bridge"},
        {1, 0x35, "led", "", "RGB LED driver of indicator 0 (IR in)"},
        {1, 0x33, "led", "", "RGB LED driver of indicator 1 (IR out)"},
        {1, 0x34, "led", "", "RGB LED driver of indicator 2 (USB 1)"},
        {1, 0x32, "led", "", "RGB LED driver of indicator 3 (USB 2)"},
    };
    return chips;
}

const std::vector<MemWord>& MemWords()
{
    // A file cannot answer a register access, so the Ethernet controllers' network status shows
    // the PHY management interface idle (bit 2) for good: management frames complete at once.
    // The HDMI input's MIPI ports carry the receiver's 1920x1080p60 picture (format 42) and its
    // audio measures 48 kHz, as the receiver bridge's source says.
    static const std::vector<MemWord> words = {
        {0xFF0B0008ULL, 0x4, "GEM0 network status"},
        {0xFF0C0008ULL, 0x4, "GEM1 network status"},
        {0xFF0D0008ULL, 0x4, "GEM2 network status"},
        {0x80090180ULL, 42, "HDMI input MIPI port 0 video format"},
        {0x80090184ULL, 42, "HDMI input MIPI port 1 video format"},
        {0x800906B4ULL, 48000, "HDMI input measured audio sample rate"},
    };
    return words;
}
const std::vector<UsbDevice>& UsbDevices(const std::string& mode)
{
    // A decoder offers what is plugged into it: a keyboard on front-panel port 1, behind the
    // board's hub. An encoder's devices come over the network, so none is plugged into it.
    static const std::vector<UsbDevice> decoder = {
        {"usb1", 1, 1, 0x1d6b, 0x0002, 0x09, 0x09, 0x00, 0x00, "Linux xhci-hcd", "xHCI Host Controller",
         "the root hub of bus 1"},
        {"1-1", 1, 2, 0x1209, 0x0002, 0x09, 0x09, 0x00, 0x00, nullptr, "USB2.0 Hub", "the front panel's hub"},
        {"1-1.2", 1, 3, 0x1209, 0x0001, 0x00, 0x03, 0x01, 0x01, "Korvalen Sim", "USB Keyboard",
         "a keyboard on front-panel port 1"},
    };
    static const std::vector<UsbDevice> none;
    return mode == "decoder" ? decoder : none;
}

const std::vector<Edid>& Edids()
{
    static const std::vector<Edid> edids = {
        {"/srv/edid/default/default.bin", EdidImage::DefaultContent()},
        {"/srv/edid/pre-defined/1080p60.bin", EdidImage::Content1080p60()},
        {"/srv/edid/pre-defined/2160p60-HDR.bin", EdidImage::Content2160p60Hdr()},
    };
    return edids;
}
}  // namespace BoardContents
