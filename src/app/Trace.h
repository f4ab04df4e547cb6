// Tracing moved to base/Trace.h; this stays only until the last include of
// it is pointed there (the floors check lists that include).
#pragma once

#include "base/Trace.h"
