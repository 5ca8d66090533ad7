// The parts of an action's data that several kinds of action read alike.

#pragma once

#include <optional>

#include <picojson.h>

#include "Common/Math/Vector.h"

// The numbers "X", "Y" and "Z" of an object, each 0 when it is missing or not a number. Nothing
// when the data is not an object; the reason is logged.
std::optional<Vec3f> ReadActionVector(const picojson::value& action_data, const char* action);
