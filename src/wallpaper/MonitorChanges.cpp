// Reports of changed monitors, gathered and compared with the layout the
// wallpaper was last fitted to: a report that changed nothing the fit
// reads (a panel that came back where it was) costs no apply.
#include "wallpaper/MonitorChanges.h"

#include "app/App.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

void Settle(App& app) {
  if (app.MonitorsSettleId != 0) app.host.Ui().KillTimer(app.MonitorsSettleId);
  app.MonitorsSettleId = 0;
  std::vector<Monitor> now = GetMonitors(app);
  if (now == app.FittedMonitors) return;
  app.FittedMonitors = std::move(now);
  (void)RefitWallpaper(app);
}

void OnMonitorsChanged(App& app) {
  // The rest of the burst joins the refit already coming.
  if (app.MonitorsSettleId != 0) return;
  app.MonitorsSettleId = app.host.Ui().SetTimer(kMonitorsSettleMs, [&app] { Settle(app); });
  if (app.MonitorsSettleId == 0) Settle(app);
}

}  // namespace

bool WatchMonitorChanges(App& app) {
  app.FittedMonitors = GetMonitors(app);
  return app.host.WatchMonitors([&app] { OnMonitorsChanged(app); });
}

void StopWatchingMonitorChanges(App& app) {
  (void)app.host.WatchMonitors({});
  if (app.MonitorsSettleId != 0) app.host.Ui().KillTimer(app.MonitorsSettleId);
  app.MonitorsSettleId = 0;
}

}  // namespace quillobe
