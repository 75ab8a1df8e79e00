/*
 * Plays the producer of a shared-memory audio link. Create maps new segments, computes where the
 * transmit and receive areas lie and writes that layout into the header. Advance then writes
 * samples into the receive rings, moves the period counter and wakes the client through the
 * semaphore. Destroy undoes whatever part of Create succeeded, so failure paths, a repeated Create
 * and the destructor all use it. Ring access and Advance need a successful Create first, as they
 * use the mapped pointers unchecked.
 */
#include "FakeDanteModule.h"

#include "DanteSystem.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t kSubheaderOffset = 128;
constexpr size_t kAreasOffset = 256;
constexpr double kToneHz = 1000.0;
// 2^28, an eighth of the 32-bit full scale, so the rounded sine always fits an int32_t.
constexpr double kToneAmplitude = 0x10000000;
}  // namespace

FakeDanteModule::FakeDanteModule(Config_t config) : m_Config(std::move(config)) {}

FakeDanteModule::~FakeDanteModule()
{
    Destroy();
}

bool FakeDanteModule::Fail(const std::string& what)
{
    // The text is built before Destroy, whose own system calls may change errno.
    m_Error = what + ": " + std::strerror(errno);
    Destroy();
    return false;
}

uint8_t* FakeDanteModule::MapNew(const std::string& name, size_t size)
{
    const std::string posix = Dante::posixName(name);
    // Removes a name left by a killed run; O_EXCL then guarantees a new object, which ftruncate
    // extends with zero bytes.
    shm_unlink(posix.c_str());
    const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    void* address = MAP_FAILED;
    if (ftruncate(fd, off_t(size)) == 0)
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // close may overwrite errno, and Fail reports the cause from it. The mapping stays valid
    // without the descriptor.
    const int error = errno;
    close(fd);
    errno = error;
    return address == MAP_FAILED ? nullptr : static_cast<uint8_t*>(address);
}

bool FakeDanteModule::Create()
{
    Destroy();
    const Config_t& c = m_Config;
    // With the defaults a ring is 4096 * 4 = 16384 bytes and each area 32768. The main segment is
    // then 256 + 65536 = 65792 bytes, with transmit at 256 and receive at 33024.
    const size_t ring = size_t(c.samplesPerChannel) * sizeof(int32_t);
    const size_t txBytes = ring * c.txChannels;
    const size_t rxBytes = ring * c.rxChannels;
    m_AreaSize = txBytes + rxBytes;
    m_MainSize = kAreasOffset + (c.separateSegments ? 0 : m_AreaSize);
    if ((m_Main = MapNew(c.name, m_MainSize)) == nullptr)
        return Fail("cannot create the segment " + c.name);
    m_Header = reinterpret_cast<Dante::buffers_header*>(m_Main);
    size_t txOffset = kAreasOffset;
    size_t rxOffset = kAreasOffset + txBytes;
    if (c.separateSegments)
    {
        // The extra 4 bytes make room for the non-zero offset. They also keep the size above 0
        // with no channels, as mmap refuses a length of 0.
        if ((m_TxSegment = MapNew(c.name + "Tx", txBytes + sizeof(int32_t))) == nullptr)
            return Fail("cannot create the segment " + c.name + "Tx");
        if ((m_RxSegment = MapNew(c.name + "Rx", rxBytes + sizeof(int32_t))) == nullptr)
            return Fail("cannot create the segment " + c.name + "Rx");
        // Offsets inside the segments that are not 0, so a client that ignores them is caught.
        txOffset = rxOffset = sizeof(int32_t);
        m_TxArea = m_TxSegment + txOffset;
        m_RxArea = m_RxSegment + rxOffset;
    }
    else
    {
        m_TxArea = m_Main + txOffset;
        m_RxArea = m_Main + rxOffset;
    }
    // Without a semaphore timing_object_offset keeps the 0 of the new segment.
    if (c.semaphore)
    {
        const std::string posix = Dante::posixName(SemaphoreName());
        sem_unlink(posix.c_str());
        sem_t* semaphore = sem_open(posix.c_str(), O_CREAT | O_EXCL, 0600, 0);
        if (semaphore == SEM_FAILED)
            return Fail("cannot create the semaphore " + SemaphoreName());
        m_Semaphore = semaphore;
        auto* subheader = reinterpret_cast<Dante::timing_object_subheader*>(m_Main + kSubheaderOffset);
        subheader->kind = Dante::TIMING_KIND_SEMAPHORE;
        std::strncpy(subheader->semaphore_name, SemaphoreName().c_str(), kAreasOffset - kSubheaderOffset - 9);
        m_Header->timing_object_offset = uint32_t(kSubheaderOffset);
    }
    m_Header->flags = c.separateSegments ? Dante::FLAG_SEPARATE_SEGMENTS : 0;
    m_Header->tx_offset = uint32_t(txOffset);
    m_Header->rx_offset = uint32_t(rxOffset);
    m_Header->sample_rate = c.sampleRate;
    m_Header->format = c.format;
    m_Header->samples_per_channel = c.samplesPerChannel;
    m_Header->channel_stride = uint32_t(ring);
    m_Header->tx_channels = c.txChannels;
    m_Header->rx_channels = c.rxChannels;
    m_Header->samples_per_period = c.samplesPerPeriod;
    m_Header->reset_count = c.resetCount;
    // Stored after the layout fields; until here alive reads 0 from the fresh segment.
    Dante::store(m_Header->alive, c.alive);
    return true;
}

void FakeDanteModule::Destroy()
{
    // A client must see alive 0 and be woken while the semaphore and the mapping still exist, so
    // this comes before anything is released.
    if (m_Header != nullptr)
    {
        SetAlive(0);
        Post();
    }
    if (m_Semaphore != nullptr)
    {
        sem_close(static_cast<sem_t*>(m_Semaphore));
        sem_unlink(Dante::posixName(SemaphoreName()).c_str());
    }
    m_Semaphore = nullptr;
    // munmap needs the lengths Create mapped; they are worked out again from m_Config, which must
    // not change in between.
    const size_t ring = size_t(m_Config.samplesPerChannel) * sizeof(int32_t);
    if (m_TxSegment != nullptr)
    {
        munmap(m_TxSegment, ring * m_Config.txChannels + sizeof(int32_t));
        shm_unlink(Dante::posixName(m_Config.name + "Tx").c_str());
    }
    if (m_RxSegment != nullptr)
    {
        munmap(m_RxSegment, ring * m_Config.rxChannels + sizeof(int32_t));
        shm_unlink(Dante::posixName(m_Config.name + "Rx").c_str());
    }
    if (m_Main != nullptr)
    {
        munmap(m_Main, m_MainSize);
        shm_unlink(Dante::posixName(m_Config.name).c_str());
    }
    // Null pointers make a second call do nothing, so an explicit Destroy followed by the
    // destructor is fine.
    m_TxSegment = m_RxSegment = m_Main = m_TxArea = m_RxArea = nullptr;
    m_Header = nullptr;
}

int32_t* FakeDanteModule::RxRing(uint32_t channel) const
{
    return reinterpret_cast<int32_t*>(m_RxArea +
                                      size_t(channel) * m_Config.samplesPerChannel * sizeof(int32_t));
}

int32_t* FakeDanteModule::TxRing(uint32_t channel) const
{
    return reinterpret_cast<int32_t*>(m_TxArea +
                                      size_t(channel) * m_Config.samplesPerChannel * sizeof(int32_t));
}

int32_t FakeDanteModule::ToneSample(uint32_t channel, uint64_t n) const
{
    // At 48000 Hz a cycle is 48 samples: on channel 0, n = 12 gives a phase of pi/2 and the full
    // amplitude. Each channel leads the one before by 0.25 radian.
    const double phase = 2.0 * M_PI * kToneHz * double(n) / double(m_Config.sampleRate) + 0.25 * channel;
    return int32_t(std::lround(kToneAmplitude * std::sin(phase)));
}

void FakeDanteModule::Advance(uint32_t periods, bool tone)
{
    const Config_t& c = m_Config;
    // Samples are numbered from the period counter, so the tone runs on without a jump between
    // calls. With period_count 3 and 16 samples per period, two periods fill samples 48 to 79.
    const uint64_t first = Dante::load(m_Header->period_count) * c.samplesPerPeriod;
    const uint64_t count = uint64_t(periods) * c.samplesPerPeriod;
    // A ring length of 0 would make the modulo below divide by zero; the counter still moves. With
    // 4096 samples, sample 4100 lands in slot 4.
    if (c.samplesPerChannel != 0)
    {
        for (uint32_t channel = 0; channel < c.rxChannels; ++channel)
        {
            int32_t* ring = RxRing(channel);
            for (uint64_t n = first; n < first + count; ++n)
                ring[n % c.samplesPerChannel] = tone ? ToneSample(channel, n) : 0;
        }
    }
    Dante::store(m_Header->period_time, Dante::getMonotonicValue());
    // The counter moves only after the samples and the time are written, since it is what
    // announces them.
    Dante::store(m_Header->period_count, Dante::load(m_Header->period_count) + periods);
    Post();
}

void FakeDanteModule::Post()
{
    if (m_Semaphore != nullptr)
        sem_post(static_cast<sem_t*>(m_Semaphore));
}
