// The allocator is a single header, whose code is compiled here.

#include <cstdio>

#include "VideoBackends/Vulkan/Device/Loader.h"

using namespace Vulkan;

#define VMA_IMPLEMENTATION
#include "VideoBackends/Vulkan/Device/Allocator.h"
