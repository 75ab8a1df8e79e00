#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CFunctor.h"
#include "COid.h"
#include "CSlice.h"
#include "CUncopyable.h"
#include "CWakeEvent.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"

class Lt8668sxControlHal;
class Lt9611uxcControlHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The store an EDID file is kept in; each has a folder of its own.
enum EdidGroup_e : uint32_t
{
    EDID_GROUP_DEFAULT = 0,
    EDID_GROUP_PRE_DEFINED = 1,
    EDID_GROUP_COPY = 2,
    EDID_GROUP_UPLOAD = 3,
};

// The value written into "edidUpdateFlag" after each write into the receiver.
enum Action_e : uint32_t
{
    ACTION_UPDATE = 1,
};

// The library of EDIDs the HDMI input can present to a source, and the one the HDMI receiver
// holds. Every stored EDID (the default, the pre-defined ones installed with the unit, the copy of
// one handed in by NMOS IS-11 and the uploaded or fetched ones) is a row of "EdidInfoList" with the
// identification read from its bytes; "Edid" ".1" takes the operations (apply, delete, fetch from
// a remote server) and tells their outcome, the row the receiver holds and, in "edidUpdateFlag",
// each new write into the receiver. An apply that the receiver refuses restores the default EDID.
//
// Operations run on the schedule; a fetch runs on its own threads (one download per alternative
// of the address, wget, the first to succeed is taken). One lock keeps every write into the
// stores and the receiver apart, wherever it comes from.
class EdidController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    static constexpr const char* EDID_EXTENSION = ".bin";
    static constexpr const char* DEFAULT_EDID_NAME = "default";
    static constexpr const char* REMOTE_FOLDER = "/mnt/upload/";
    // The folder of a download's private wget settings (its user name and password).
    static constexpr const char* WORK_FOLDER_PATTERN = "/tmp/korvalen-edid-XXXXXX";
    static constexpr size_t BLOCK_SIZE = 128;

    enum EdidHandleEventState_e : uint32_t
    {
        EDID_STATE_STARTED = 1,
        EDID_STATE_FAILED = 2,
        EDID_STATE_SUCCEEDED = 3,
    };

    // What the list of stored EDIDs shows of one EDID; "--" marks an item the data lacks.
    struct EdidInfo_t
    {
        std::string manufacturerName;
        std::string productCode;
        std::string videoFormat;
        std::string audioInfo;
        std::string productName;
        std::string hdrSupport;
    };

    // The audio format code of a short audio descriptor.
    enum AudioFormatDescriptor_e : uint8_t
    {
        AUDIO_FORMAT_LPCM = 1,
        AUDIO_FORMAT_AC3 = 2,
        AUDIO_FORMAT_MPEG1 = 3,
        AUDIO_FORMAT_MP3 = 4,
        AUDIO_FORMAT_MPEG2 = 5,
        AUDIO_FORMAT_AAC = 6,
        AUDIO_FORMAT_DTS = 7,
        AUDIO_FORMAT_ATRAC = 8,
        AUDIO_FORMAT_ONE_BIT_AUDIO = 9,
        AUDIO_FORMAT_EAC3 = 10,
        AUDIO_FORMAT_DTS_HD = 11,
        AUDIO_FORMAT_MAT = 12,
        AUDIO_FORMAT_DST = 13,
        AUDIO_FORMAT_WMA_PRO = 14,
    };

    // One download of a fetch request: all downloads of a request share its taken flag, which
    // the first one to succeed sets.
    struct FtpThreadArgs
    {
        std::string url;
        std::string targetPath;
        std::string fileName;
        size_t index = 0;
        std::shared_ptr<uint32_t> taken;
    };

    EdidController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                   Lt8668sxControlHal& lt8668sxControlHal, Lt9611uxcControlHal& lt9611uxcControlHal);
    // Ends the downloads still running (their wget is stopped) before it returns.
    ~EdidController() override;

    // The EDID file at `path` (NMOS IS-11) into the copy store, the list and the receiver, on the
    // caller's thread; true when the receiver took it.
    bool ApplyEdid(const std::string& path);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // The display's EDID behind the HDMI output into the copy store (nothing calls it).
    void UpdateDownStreamEdid();

    // Reading an EDID (a 128-byte base block, or it and one CTA extension block). Parsing never
    // fails and never reads past the data: a missing item reads "--" (HDR support "Non-HDR").
    using Bytes_t = QW::CSlice<uint8_t>;
    static EdidInfo_t GetInfoFromEdid(const Bytes_t& edid);
    static std::string GetManufacturerName(const Bytes_t& edid);
    static std::string GetProductCode(const Bytes_t& edid);
    static std::string GetProductName(const Bytes_t& edid);
    static std::string GetNativeFormat(const Bytes_t& edid);
    static std::string GetAudioInfo(const Bytes_t& edid);
    static std::string GetHdrSupport(const Bytes_t& edid);
    // Whether a store file is an EDID file: its name ends in ".bin" after something or nothing.
    static bool IsFileExtensionBin(const std::string& name);

    // The checks an EDID must pass to be stored or applied: one or two blocks with the EDID
    // header, an extension count that matches the length, and a checksum that makes each block
    // sum to 0 modulo 256.
    static bool IsHeaderValid(const Bytes_t& edid);
    static bool IsExtenstionFlagValid(const Bytes_t& edid);
    static bool IsCheckSumValid(const Bytes_t& edid);
    static bool IsEdidValid(const Bytes_t& edid);
    // The checksum byte of the bytes from `begin` up to, not including, `end` - 1.
    static uint8_t CalculateCheckSum(const Bytes_t& edid, size_t begin, size_t end);
    static bool IsBlockSizeValid(size_t length);

    // The store folder of a group ("" for a group without one), and a stored EDID's file.
    static std::string StoreFolder(uint32_t group);
    static std::string StoreFile(uint32_t group, const std::string& name);
    // The row instance of a stored EDID.
    ZEL::COid RowInst(uint32_t group, const std::string& name) const;

private:
    // What the download threads share with the controller; it outlives the controller while a
    // download still runs.
    struct Fetch_t
    {
        std::mutex mutex;
        std::condition_variable idle;
        std::queue<FtpThreadArgs> queue;
        size_t running = 0;
        bool stopping = false;
        QW::CWakeEvent stop;  // ends a running wget
    };

    void HandleApplyEdid(ZEL::COid row);
    void HandleDeleteEdid(ZEL::COid row);
    void HandleRemoteEdid(const ZEL::COpS& op);
    void RestoreDefaultEdid();
    void CheckFile(bool remote);
    bool ValidateEdidFile(const std::string& path, const std::string& name, bool remote);
    void AddEdid(uint32_t group, const std::string& name, const EdidInfo_t& info);
    void RemoveEdid(uint32_t group, const std::string& name);
    void InitializeEdidList();
    void CleanCopyEdidPath();
    void ProcessEdidFile(const std::string& folder, const std::function<void(const std::string&)>& callable);
    bool ApplyRemoteEdidThreadFunc();
    static void GetFtpFileThread(EdidController* controller, std::shared_ptr<Fetch_t> fetch);
    // One download into its own part file; true when wget got the file.
    bool Download(const FtpThreadArgs& args, const std::string& partPath, int stopFd);
    void SaveEdidFile(const Bytes_t& edid, const std::string& name);

    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const std::string& label, const std::string& value, bool force = false);
    void SetState(EdidHandleEventState_e state);
    void SetUploadStatus(uint32_t status);
    // Writes the file into the receiver and publishes the row it holds; false when refused.
    bool WriteReceiver(const std::string& file, const ZEL::COid& row);
    // A board file's bytes (at most two blocks and one byte more, which tells a longer file);
    // false when it cannot be opened.
    static bool ReadEdidFile(const std::string& path, std::vector<uint8_t>& bytes);

    std::map<std::string, QW::CFunctor<void(ZEL::COid)>> m_OpTable;
    log4cpp::Category& m_Log;
    const ZEL::COid m_Inst;
    const ZEL::COid m_UploadInst;
    ZEL::CServerDataEngine& m_Engine;
    ZEL::CDbThread m_Dispatcher;
    QW::CSchedule& m_Schedule;
    Lt8668sxControlHal& m_Lt8668sxControlHal;
    Lt9611uxcControlHal& m_Lt9611uxcControlHal;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    std::vector<uint8_t> m_DownStreamEdid;
    std::string m_DownStreamName;
    std::string m_RemoteFtpPath;  // under m_Fetch->mutex
    std::shared_ptr<Fetch_t> m_Fetch = std::make_shared<Fetch_t>();
    // Every change of the stores, the list and the receiver, from the schedule, a download or
    // IS-11, one at a time.
    std::recursive_mutex m_StoreMutex;
    // Closed first on destruction: nothing posted reaches a controller that is gone.
    ScheduledWork m_Work{m_Schedule};
};
