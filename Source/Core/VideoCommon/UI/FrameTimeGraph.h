// The graph of recent frame and field intervals against time, with the newest on the right.

#pragma once

class FrameTimeTracker;

// Fills the current Dear ImGui window. The vertical axis runs from 0 to `top_ms`.
void DrawFrameTimeGraph(const FrameTimeTracker& vblanks, const FrameTimeTracker& frames,
                        double top_ms, float scale);
