/*
 * Supplies a host without COM: no extra backends, and an apartment always entered.
 */
#include "AudioCommon/Outputs/HostAudio.h"

namespace AudioCommon
{
const std::string_view OPENAL_LIBRARY_NAME = "libopenal.so.1";

void AddHostBackends(std::vector<Backend>&) {}

ComApartment::ComApartment() = default;

ComApartment::~ComApartment() = default;
}  // namespace AudioCommon
