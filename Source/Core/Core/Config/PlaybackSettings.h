// Settings of input movies, frame dumps and the FIFO log player.

#pragma once

#include "Core/Config/DefineSetting.h"

namespace Config::Movie
{
inline constexpr Section SECTION{ConfigSystem::Main, "Movie"};

DEFINE_SETTING(std::string, Author, "");
// Pauses when playback reaches the end.
DEFINE_SETTING(bool, PauseMovie, false);
DEFINE_SETTING(bool, DumpFrames, false);
// Overwrites earlier dumps without asking.
DEFINE_SETTING(bool, DumpFramesSilent, false);
DEFINE_SETTING(bool, ShowInputDisplay, false);
DEFINE_SETTING(bool, ShowMovieWindow, false);
DEFINE_SETTING(bool, ShowRTC, false);
DEFINE_SETTING(bool, ShowRerecord, false);
}  // namespace Config::Movie

namespace Config::FifoPlayer
{
inline constexpr Section SECTION{ConfigSystem::Main, "FifoPlayer"};

DEFINE_SETTING(bool, LoopReplay, true);
DEFINE_SETTING(bool, EarlyMemoryUpdates, false);
}  // namespace Config::FifoPlayer
