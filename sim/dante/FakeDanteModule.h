#pragma once

// A stand-in for the Dante module's side of the shared memory, for tests and the simulated board:
// it creates the segments and the period semaphore under the names the client looks for (the
// board root's suffix included), lays out the header, and on every Advance completes periods:
// fills the receive rings with a tone, moves period_count and posts the semaphore. A test may
// also set reset_count and alive as the Dante side would, or write header words of its own.

#include "DanteHeader.h"

#include <cstdint>
#include <string>

class FakeDanteModule
{
public:
    struct Config_t
    {
        std::string name = "DanteEP";
        uint32_t rxChannels = 2;
        uint32_t txChannels = 2;
        uint32_t sampleRate = 48000;
        uint32_t format = 24;
        uint32_t samplesPerPeriod = 16;
        uint32_t samplesPerChannel = 4096;
        bool separateSegments = false;  // the areas in the "Tx" and "Rx" segments
        bool semaphore = true;          // a timing subheader of kind 1, else none (the client polls)
        uint32_t resetCount = 0;        // odd: the layout is being written when the client comes
        uint32_t alive = 1;
    };

    explicit FakeDanteModule(Config_t config);
    ~FakeDanteModule();
    FakeDanteModule(const FakeDanteModule&) = delete;
    FakeDanteModule& operator=(const FakeDanteModule&) = delete;

    // Creates everything afresh (replacing what a killed run left); false with Error() saying why.
    bool Create();
    // Clears alive, posts once so a waiting client sees it, and removes the names.
    void Destroy();
    const std::string& Error() const { return m_Error; }

    Dante::buffers_header& Header() const { return *m_Header; }
    // The first byte of the main segment, and its size.
    uint8_t* Main() const { return m_Main; }
    size_t MainSize() const { return m_MainSize; }
    int32_t* RxRing(uint32_t channel) const;
    int32_t* TxRing(uint32_t channel) const;
    const Config_t& Config() const { return m_Config; }
    std::string SemaphoreName() const { return m_Config.name + "Sem"; }

    // Completes periods: the receive rings get the tone (or silence) for them, then period_count
    // and period_time move, then the semaphore is posted once.
    void Advance(uint32_t periods, bool tone = true);
    void Post();
    void SetResetCount(uint32_t count) { Dante::store(m_Header->reset_count, count); }
    void SetAlive(uint32_t alive) { Dante::store(m_Header->alive, alive); }
    // Sample n of the tone on a channel (a 1 kHz sine, channels a little apart in phase).
    int32_t ToneSample(uint32_t channel, uint64_t n) const;

private:
    uint8_t* MapNew(const std::string& name, size_t size);
    bool Fail(const std::string& what);

    Config_t m_Config;
    std::string m_Error;
    uint8_t* m_Main = nullptr;
    size_t m_MainSize = 0;
    uint8_t* m_TxSegment = nullptr;
    uint8_t* m_RxSegment = nullptr;
    size_t m_AreaSize = 0;
    Dante::buffers_header* m_Header = nullptr;
    void* m_Semaphore = nullptr;  // sem_t*
    uint8_t* m_TxArea = nullptr;
    uint8_t* m_RxArea = nullptr;
};
