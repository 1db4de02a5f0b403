#pragma once
// The chart window's layout in pixels and the colours its pieces share.
#include <QColor>
#include <cstddef>

namespace chart {

// The plot areas' least margins, the legend's band above them and the room below them.
constexpr int kLeft = 64, kRight = 64, kTop = 34, kBottom = 30, kPaneBottom = 10;

constexpr int kPanes = 4;
constexpr std::size_t kRightScale = kPanes;  // the scales: the panes' left axes, then the right
// The alarm's red, as its lamp shows it; the time a lamp was red is shaded in it.
inline const QColor kAlarmRed(255, 0, 0);
// The lines where a run program's stages change, and their names.
inline const QColor kStageColour(64, 64, 64);

}  // namespace chart
