// The wallpaper kept fitted when the monitors change: the host reports a
// change, a short wait gathers the burst a change comes in (a monitor
// plugged in gives several), and the picture now shown is fitted once to
// the layout as it then is.
#pragma once

#include <cstdint>

namespace quillobe {

struct App;

// How long after the first report of a burst the wallpaper is fitted again.
inline constexpr uint32_t kMonitorsSettleMs = 300;

// The resident starts watching; false when the host cannot report changes.
bool WatchMonitorChanges(App& app);
void StopWatchingMonitorChanges(App& app);

}  // namespace quillobe
