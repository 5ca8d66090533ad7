// The Vulkan Memory Allocator, set up to call Vulkan through the loader's entry points.

#pragma once

#include "VideoBackends/Vulkan/Device/Loader.h"

#define VMA_VULKAN_VERSION 1002000
#define VMA_STATIC_VULKAN_FUNCTIONS 1
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 0
#include <vk_mem_alloc.h>
