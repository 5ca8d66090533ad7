/*
 * Appends the Direct3D 11 back end and then the Direct3D 12 one, behind whatever the list already
 * holds.
 */
#include "VideoBackends/HostBackends.h"

#include "VideoBackends/D3D/VideoBackend.h"
#include "VideoBackends/D3D12/VideoBackend.h"
#include "VideoCommon/VideoBackendBase.h"

void AddHostBackends(std::vector<std::unique_ptr<VideoBackendBase>>& list)
{
  list.push_back(std::make_unique<DX11::VideoBackend>());
  list.push_back(std::make_unique<DX12::VideoBackend>());
}
