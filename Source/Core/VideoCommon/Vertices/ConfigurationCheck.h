// Reports vertex formats that are invalid, or about which the command processor and the transform
// unit disagree. Drawing goes on regardless, by the command processor's word.

#pragma once

#include "Common/CommonTypes.h"

namespace VertexLoaderManager
{
void CheckConfiguration(u32 table);
}
