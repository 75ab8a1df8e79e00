#pragma once

#include "CFunctor.h"

namespace Vzm
{
class Picture;
class Sound;
}  // namespace Vzm

// The picture and sound callbacks through which an input hands a software media flow to an
// output.
struct FlowReceiver_t
{
    QW::CFunctor<void(const Vzm::Picture&)> picture;
    QW::CFunctor<void(unsigned long, const Vzm::Sound&)> sound;  // with the sound stream's index
};
