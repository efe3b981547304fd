#pragma once

// Inside the deferred module: what its plugin (deferred_module.h) hands out, each made by the one
// file of the program that touches its framework.

#include "ui/runtime/sound_output.h"
#include "ui/views/answer_view.h"

#include <functional>

namespace askwell {

// answer_view_module.cpp
AnswerView* MakeWebAnswerView(const AnswerViewSetup& setup);
// audio_player_module.cpp
SoundOutput* MakeMediaSoundOutput(const std::function<void(SoundOutput::Event)>& onEvent);

} // namespace askwell
