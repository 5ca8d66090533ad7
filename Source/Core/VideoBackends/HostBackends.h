// The video back ends that only one host has.

#pragma once

#include <memory>
#include <vector>

class VideoBackendBase;

void AddHostBackends(std::vector<std::unique_ptr<VideoBackendBase>>& list);
