// The rotation timer: there is no timer to start or stop until the
// rotation feature is built.
#include "sources/TimedRotation.h"

#include "app/App.h"

namespace quillobe {

void TimerCommand(App& /*app*/, std::string_view /*command*/) {}
void StopTimer(App& /*app*/) {}

}  // namespace quillobe
