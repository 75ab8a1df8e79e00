#pragma once

// The board of the compressed-audio benchmarks, for the whole run: a private root whose sparse
// "/dev/mem" holds the PCM area and the compressed-audio ring at their physical addresses, and the
// FPGA window as plain words. Logs below errors are off.

#include "CompressedAudioRing.h"
#include "FpgaMemAdapter.h"
#include "WordWindow.h"

#include "Path.h"

#include <fcntl.h>
#include <unistd.h>
#include <log4cpp/Category.hh>

#include <filesystem>

struct AudioBoard_t
{
    AudioBoard_t()
    {
        log4cpp::Category::getRoot().setPriority(log4cpp::Priority::ERROR);
        std::filesystem::create_directories(root("/dev"));
        const int fd = ::open(root("/dev/mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            (void)!::ftruncate(fd, off_t(CompressedAudioRing::DDR_BASE + CompressedAudioRing::DDR_SIZE));
            ::close(fd);
        }
        FpgaMemAdapter::UseStore(&words);
    }
    QW::Path::CScopedRoot root;
    CWords words;
};

inline AudioBoard_t& AudioBoard()
{
    static AudioBoard_t board;
    return board;
}
