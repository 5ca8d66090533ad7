#include "Common/PointerWrap.h"

#include "Common/Alert.h"

void PointerWrap::DoMarker(std::string_view section, u32 marker)
{
  u32 found = marker;
  Do(found);
  if (found != marker)
    RejectMarker(section, found, marker);
}

void PointerWrap::RejectMarker(std::string_view section, u32 found, u32 marker)
{
  ALERT_WARNING("Error: After \"{0}\", found {1} ({2:#x}) instead of save marker {3} ({4:#x}). "
                "Aborting savestate load...",
                section, found, found, marker, marker);
  m_mode = Mode::Measure;
}
