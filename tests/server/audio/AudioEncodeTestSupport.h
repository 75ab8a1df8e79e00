#pragma once

// The board of the compressed-audio encode path in a test: a private root whose "/dev/mem" is a
// sparse file holding the compressed-audio ring and the PCM capture area at their physical
// addresses (as on a simulated board), the FPGA window as a recording store, and a recorder of
// what the PCM capture hands out.

#include "AudioSoundInput.h"
#include "CompressedAudioRing.h"
#include "FpgaMemAdapter.h"
#include "RecordingMemAdapter.h"

#include "Path.h"
#include "Sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace AudioEncodeTest
{
// "/dev/mem" of the current root, large enough for the ring (the highest area mapped).
class CBoardMemory
{
public:
    static constexpr uint64_t SIZE = CompressedAudioRing::DDR_BASE + CompressedAudioRing::DDR_SIZE;

    CBoardMemory()
    {
        std::filesystem::create_directories(QW::Path::Resolve("/dev"));
        m_Fd = ::open(QW::Path::Resolve("/dev/mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_Fd >= 0 && ::ftruncate(m_Fd, off_t(SIZE)) != 0)
        {
            ::close(m_Fd);
            m_Fd = -1;
        }
    }
    ~CBoardMemory()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CBoardMemory(const CBoardMemory&) = delete;
    CBoardMemory& operator=(const CBoardMemory&) = delete;

    bool IsReady() const { return m_Fd >= 0; }

    std::vector<uint8_t> Ring(uint32_t offset, size_t length) const
    {
        std::vector<uint8_t> bytes(length);
        if (::pread(m_Fd, bytes.data(), length, off_t(CompressedAudioRing::DDR_BASE + offset)) != ssize_t(length))
            bytes.clear();
        return bytes;
    }
    void PutRing(uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        (void)!::pwrite(m_Fd, bytes.data(), bytes.size(), off_t(CompressedAudioRing::DDR_BASE + offset));
    }
    // Every byte of the ring set to `value`, so that what a block leaves as it was shows.
    void FillRing(uint8_t value)
    {
        const std::vector<uint8_t> bytes(CompressedAudioRing::DDR_SIZE, value);
        (void)!::pwrite(m_Fd, bytes.data(), bytes.size(), off_t(CompressedAudioRing::DDR_BASE));
    }
    // `count` 32-bit words of the PCM area (capture ring or output area) from word `index` on.
    std::vector<int32_t> Pcm(uint32_t index, size_t count) const
    {
        std::vector<int32_t> words(count);
        if (::pread(m_Fd, words.data(), count * 4, off_t(AudioSoundInput::AUDIO_PCM_DDR_BASE + index * 4)) !=
            ssize_t(count * 4))
            words.clear();
        return words;
    }
    // 32-bit samples into the PCM capture ring from word `index` on.
    void PutPcm(uint32_t index, const std::vector<int32_t>& words)
    {
        (void)!::pwrite(m_Fd, words.data(), words.size() * 4, off_t(AudioSoundInput::AUDIO_PCM_DDR_BASE + index * 4));
    }

private:
    int m_Fd = -1;
};

// The process-wide FPGA window routed to a recording store for one test.
struct CWindow
{
    RecordingMemAdapter store;
    FpgaMemAdapter::CScopedStore route{store};
};

// What the capture hands out, in the order it comes: "ts PTS A B C" for the timestamp words, "sound
// PTS" for a sound (whose samples are kept).
class CCaptureRecorder
{
public:
    void Timestamp(unsigned long pts, unsigned int first, unsigned int second, unsigned int third)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back("ts " + std::to_string(pts) + " " + std::to_string(first) + " " + std::to_string(second) +
                           " " + std::to_string(third));
    }
    void Sound(const Vzm::Sound& sound)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Events.push_back("sound " + std::to_string(sound.GetPts().GetValue()));
            m_Sounds.push_back(sound);
        }
        m_Changed.notify_all();
    }
    void Attach(AudioSoundInput& input)
    {
        input.SubscribeTimestamp(QW::MakeFunctor(this, &CCaptureRecorder::Timestamp));
        input.SubscribeSound(QW::MakeFunctor(this, &CCaptureRecorder::Sound));
    }
    void Detach(AudioSoundInput& input)
    {
        input.UnsubscribeTimestamp(QW::MakeFunctor(this, &CCaptureRecorder::Timestamp));
        input.UnsubscribeSound(QW::MakeFunctor(this, &CCaptureRecorder::Sound));
    }
    // True once `count` sounds have come; false after 10 s of real time (a guard against a hang).
    bool WaitForSounds(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Sounds.size() >= count; });
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    std::vector<Vzm::Sound> Sounds() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sounds;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
    std::vector<Vzm::Sound> m_Sounds;
};

// A receive block as the FPGA writes it: the media timestamp, the continuity counter and the slice
// position, then up to 496 payload bytes (the rest 0xEE).
inline std::vector<uint8_t> ReceiveBlock(uint8_t counter, uint8_t position, uint32_t timestamp,
                                         const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> block(CompressedAudioRing::BLOCK_SIZE, 0xEE);
    CompressedAudioRing::PutBigEndian32(block.data() + CompressedAudioRing::RX_TIMESTAMP, timestamp);
    block[CompressedAudioRing::RX_SLICE] = uint8_t(counter << 2 | position);
    std::copy(payload, payload + length, block.begin() + CompressedAudioRing::HEADER_SIZE);
    return block;
}

// Lays `frame` into the ring from block `first` on, cut into receive blocks as the FPGA cuts it,
// the continuity counter going on from `counter` (the one laid last). Returns the index after the
// last block.
inline uint32_t LayFrame(CBoardMemory& memory, uint32_t first, const std::vector<uint8_t>& frame,
                         uint32_t timestamp, uint32_t& counter)
{
    namespace Ring = CompressedAudioRing;
    const size_t blocks = std::max<size_t>(1, (frame.size() + Ring::PAYLOAD_MAX - 1) / Ring::PAYLOAD_MAX);
    for (size_t k = 0; k < blocks; ++k)
    {
        const uint8_t position = blocks == 1 ? 0 : k == 0 ? 1 : k + 1 == blocks ? 3 : 2;
        const size_t from = std::min(frame.size(), k * Ring::PAYLOAD_MAX);
        const size_t length = std::min<size_t>(Ring::PAYLOAD_MAX, frame.size() - from);
        memory.PutRing(first * Ring::BLOCK_SIZE,
                       ReceiveBlock(uint8_t(++counter % 64), position, timestamp, frame.data() + from, length));
        first = (first + 1) % Ring::BLOCK_COUNT;
    }
    return first;
}

// A fill level word with `samples` in bits 31-16.
inline uint32_t Fill(uint32_t samples) { return samples << 16; }
}  // namespace AudioEncodeTest
