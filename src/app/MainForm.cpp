// MainForm's Load and Unload. The notification icon and its menu are added
// with the tray feature; the window itself is the host's.
#include "app/MainForm.h"

#include "app/App.h"
#include "sources/TimedRotation.h"

namespace quillobe {

bool LoadMainForm(App& app) { return app.host.Ui().CreateMainForm(); }

void UnloadMainForm(App& app) {
  StopTimer(app);
  app.host.Ui().CloseMainForm();
}

}  // namespace quillobe
