// Unusual things that guest software may do, each reported once a game.

#pragma once

#include <cstddef>
#include <string_view>

// The values index both the name table and the flags of quirks already reported, so they have to
// run from 0 without gaps, in the table's order.
enum class QuirkId
{
  UsesDVDLowStopLaser,
  UsesDVDLowOffset,
  UsesDVDLowReadDiskBca,
  UsesDVDLowRequestDiscStatus,
  UsesDVDLowRequestRetryNumber,
  UsesDVDLowSerMeasControl,
  UsesDifferentPartitionCommand,
  UsesDIInterruptCommand,
  MismatchedGPUTexGensBetweenXFAndBP,
  MismatchedGPUColorsBetweenXFAndBP,
  UsesUncommonWDMode,
  UsesWDUnimplementedIoctl,
  UsesUnknownBPCommand,
  UsesUnknownCPCommand,
  UsesUnknownXFCommand,
  UsesMaybeInvalidCPCommand,
  UsesCPPerfCommand,
  UsesUnimplementedAXCommand,
  UsesAXInitialTimeDelay,
  UsesAXWiimoteLowpass,
  UsesAXWiimoteBiquad,
  SetsXFClipDisableBit0,
  SetsXFClipDisableBit1,
  SetsXFClipDisableBit2,
  MismatchedGPUColorsBetweenCPAndXF,
  MismatchedGPUNormalsBetweenCPAndXF,
  MismatchedGPUTexCoordsBetweenCPAndXF,
  MismatchedGPUMatrixIndicesBetweenCPAndXF,
  ReadsBoundingBox,
  InvalidPositionComponentFormat,
  InvalidNormalComponentFormat,
  InvalidTextureCoordinateComponentFormat,
  InvalidColorComponentFormat,
};
// Relies on InvalidColorComponentFormat being last: its value of 32 gives 33. Whoever appends a
// quirk has to put the new last one here.
constexpr std::size_t NUM_QUIRKS = std::size_t(QuirkId::InvalidColorComponentFormat) + 1;

// The view refers to static text and stays valid.
std::string_view GetQuirkName(QuirkId quirk);
