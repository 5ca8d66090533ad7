// The list of every specialised pipeline that one game has drawn with. It depends on neither the
// back end nor the settings, so any later run can compile the pipelines before they are needed.

#pragma once

#include <functional>
#include <string>

#include "Common/IOFile.h"
#include "VideoCommon/Shaders/PipelineUid.h"

namespace VideoCommon
{
class PipelineUidFile
{
public:
  // Hands the uids to the reader and stays open for more. False, and closed, if the file is missing
  // or damaged; the reader may have been given some uids all the same.
  bool Open(const std::string& path, const std::function<void(const PipelineUid&)>& reader);
  // Starts an empty list.
  void Create(const std::string& path);
  void Close() { m_file = {}; }

  // Does nothing while the file is closed.
  void RecordPipelineUid(const PipelineUid& uid);

private:
  File::IOFile m_file;
};
}  // namespace VideoCommon
