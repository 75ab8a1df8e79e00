/*
 * Keeps a worker thread attached to the Dante shared memory and leaves the moving of samples to
 * the derived class. Each thread pass either waits, attaches, or stays inside the period loop
 * until that ends, then detaches so that the next pass starts from a fresh header. The ring
 * position and channel pointers belong to the thread that runs Reset and Transfer and have no
 * lock; the metadata has a mutex, and the health figures are atomics, because other threads read
 * them.
 */
#include "DanteAudio.h"

#include "DanteSystem.h"

#include "Time.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

DanteAudio::DanteAudio(std::string segmentName, const char* threadName, const char* priorityName,
                       log4cpp::Category& log)
    : m_SegmentName(std::move(segmentName)),
      m_Log(log),
      m_PriorityName(priorityName),
      m_Thread(QW::MakeFunctor(this, &DanteAudio::ThreadPass), threadName, QW::CThread::GetHighestPriority(),
               QW::CThread::GetPolicy())
{
    // Lets a cancel cut short a Pause, which could otherwise last the whole RETRY_MS.
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &DanteAudio::Wake));
}

DanteAudio::~DanteAudio()
{
    // Repeats what the derived destructors have already done: by now their Reset and Transfer
    // overrides are gone, so the thread must not be inside the loop any more.
    EndThread();
}

uint32_t DanteAudio::GetSamplesNums(uint32_t periods) const
{
    // With 16 samples per period and a ring of 48000, 3001 periods give 48016, reduced to 16.
    // Exactly one ring (3000 periods) is kept whole, since the comparison is strict, while two
    // rings reduce to 0.
    uint32_t samples = periods * m_SamplesPerPeriod;
    if (samples > m_SamplesPerChannel && m_SamplesPerChannel != 0)
        samples %= m_SamplesPerChannel;
    return samples;
}

QW::CSlice<int32_t> DanteAudio::GetTranslateBuffer(const QW::CSlice<int32_t>& first,
                                                   const QW::CSlice<int32_t>& second)
{
    if (!first.HasBuffer() || !second.HasBuffer() || first.Length() + second.Length() == 0)
        return QW::CSlice<int32_t>();
    QW::CSlice<int32_t> joined(first.Length() + second.Length());
    std::copy(first.begin(), first.end(), joined.begin());
    std::copy(second.begin(), second.end(), joined.begin() + first.Length());
    return joined;
}

int DanteAudio::Attach()
{
    return m_Buffers.connect(m_SegmentName, false);
}

void DanteAudio::Detach()
{
    m_Buffers.disconnect();
}

void DanteAudio::StartThread()
{
    // Set before the thread runs, so that its first pass does not take the idle branch and sleep.
    m_Running = true;
    m_Thread.Run();
}

void DanteAudio::StopThread()
{
    m_Thread.Pause();
    // The period loop sees the cleared flag within one wait and the thread then detaches; the
    // stop does not wait for that.
    m_Running = false;
    // Comes after the flag is cleared, so that a sleeper woken here finds it cleared on its next
    // pass.
    Wake();
}

void DanteAudio::EndThread()
{
    StopThread();
    m_Thread.Cancel();
}

void DanteAudio::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        ++m_WakeCount;
    }
    m_Woken.notify_all();
}

void DanteAudio::Pause(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    const uint64_t seen = m_WakeCount;
    // Compares with the count read on entry, so a spurious wake-up goes back to waiting and only a
    // Wake made since then ends the sleep early.
    m_Woken.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_WakeCount != seen; });
}

bool DanteAudio::ThreadPass()
{
    // Done once, on the first pass, because it has to run on the thread itself and not in the
    // constructor.
    if (m_PriorityPending)
    {
        setDantePriority(m_PriorityName);
        m_PriorityPending = false;
    }
    if (!m_Running)
    {
        Pause(RETRY_MS);
        return true;
    }
    if (!m_Connected)
    {
        const int error = m_Buffers.connect(m_SegmentName, false);
        if (error == 0)
        {
            m_Connected = true;
            m_Log.debug("%s:%d Success to connect to shared memory", "ThreadPass", __LINE__);
        }
        else
        {
            // Retries come about once a second; logging only a changed error number keeps a
            // lasting failure from filling the log.
            if (error != m_LastConnectError)
            {
                m_LastConnectError = error;
                m_Log.error("%s:%d Failed to connect to shared memory: %s", "ThreadPass", __LINE__,
                            Dante::SharedMemory::getErrorMessage(error).c_str());
            }
            Pause(RETRY_MS);
            return true;
        }
    }
    // Blocks for as long as the loop runs. Reset and Transfer are called from inside it, on this
    // thread.
    const int result = m_Runner.run(m_Running, QW::MakeFunctor(this, &DanteAudio::Transfer),
                                    QW::MakeFunctor(this, &DanteAudio::Reset));
    // The pointers in m_Channels lead into the memory released here, so nothing may use them until
    // ApplyReset has filled them again.
    m_Buffers.disconnect();
    m_Connected = false;
    m_Log.debug("%s:%d Shared memory loop ended: %d", "ThreadPass", __LINE__, result);
    // A segment that the Dante side has given up (alive 0) or that cannot run stays so for a
    // while: attaching again at once would spin. Moved rings are attached again at once.
    if (result != ESTALE && m_Running)
        Pause(RETRY_MS);
    return true;
}

void DanteAudio::NoteTransfer(uint32_t samples)
{
    if (samples > m_MaxNumSamples.load(std::memory_order_relaxed))
        m_MaxNumSamples.store(samples, std::memory_order_relaxed);
    const uint64_t now = QW::Time::GetTicks1G();
    // The first transfer has no predecessor and records no gap; the second test keeps the unsigned
    // subtraction from wrapping. Starts at 1000000 and 1333000 ns give a gap of 333000.
    if (m_LastTransferTicks != 0 && m_LastTransferTicks < now &&
        now - m_LastTransferTicks > m_SamplesMaxTimestampDiff.load(std::memory_order_relaxed))
        m_SamplesMaxTimestampDiff.store(now - m_LastTransferTicks, std::memory_order_relaxed);
    m_LastTransferTicks = now;
}

void DanteAudio::ClearTransferStatus()
{
    m_MaxNumSamples.store(0, std::memory_order_relaxed);
    m_SamplesMaxTimestampDiff.store(0, std::memory_order_relaxed);
}

DanteAudio::AudioStatus_t DanteAudio::TransferStatus() const
{
    AudioStatus_t status;
    status.active = m_Runner.isActive();
    status.maxNumSamples = m_MaxNumSamples.load(std::memory_order_relaxed);
    status.samplesMaxTimestampDiff = m_SamplesMaxTimestampDiff.load(std::memory_order_relaxed);
    return status;
}

void DanteAudio::SubscribeAudioMetadata(const QW::CFunctor<void(const AudioMetadata_t&)>& functor)
{
    m_MetadataDelegate.Subscribe(functor);
}

void DanteAudio::UnsubscribeAudioMetadata(const QW::CFunctor<void(const AudioMetadata_t&)>& functor)
{
    m_MetadataDelegate.Unsubscribe(functor);
}

DanteAudio::AudioMetadata_t DanteAudio::GetMetadata() const
{
    std::lock_guard<std::mutex> lock(m_MetadataMutex);
    return m_Metadata;
}

void DanteAudio::ApplyReset(bool transmit, uint32_t lead)
{
    const Dante::buffers_header& header = *m_Buffers.getHeader();
    // The loop has made sure that the header still says what was checked at attach time.
    const Dante::Layout& layout = m_Buffers.getLayout();
    const uint32_t channels = transmit ? layout.txChannels : layout.rxChannels;
    m_SamplesPerPeriod = Dante::load(header.samples_per_period);
    m_SamplesPerChannel = layout.samplesPerChannel;
    m_Channels.resize(channels);
    // The count comes from the same layout that sized the ring tables, so no lookup here is out of
    // range.
    for (uint32_t i = 0; i < channels; ++i)
        m_Channels[i] = transmit ? m_Buffers.getDanteTxChannel(i) : m_Buffers.getDanteRxChannel(i);
    AudioMetadata_t metadata;
    metadata.channels = channels;
    metadata.format = Dante::load(header.format);
    metadata.sampleRate = Dante::load(header.sample_rate);
    metadata.samplesPerPeriod = m_SamplesPerPeriod;
    metadata.samplesPerChannel = m_SamplesPerChannel;
    // Widened to 64 bits before multiplying, so a large period count does not overflow. With a
    // lead of 240, 16 samples per period and period count 2999 the sum is 48224, which is position
    // 224 in a ring of 48000.
    const uint64_t position = lead + uint64_t(m_SamplesPerPeriod) * Dante::load(header.period_count);
    m_Position = m_SamplesPerChannel != 0 ? uint32_t(position % m_SamplesPerChannel) : uint32_t(position);
    {
        std::lock_guard<std::mutex> lock(m_MetadataMutex);
        m_Metadata = metadata;
    }
    // Called after the lock is released, so a subscriber may call GetMetadata without deadlocking
    // on the mutex.
    m_MetadataDelegate(metadata);
}
