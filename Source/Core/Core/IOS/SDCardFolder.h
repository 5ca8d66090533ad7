// The SD card of a Wii run: with folder sync on, its image is packed from the player's folder
// before the run and unpacked into the folder after it.

#pragma once

namespace IOS::HLE
{
void PrepareSDCard();
void PutAwaySDCard();
}  // namespace IOS::HLE
