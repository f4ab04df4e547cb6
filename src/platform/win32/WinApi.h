// The one way the Windows host includes the Windows headers: the wide API
// (UNICODE, set by the build) with the macros that clash with the host
// interfaces' own names taken back out.
#pragma once

#ifndef UNICODE
#error "the Windows host is built with UNICODE: every call is the wide form"
#endif

#include <windows.h>

// FileSystem::DeleteFile would otherwise become DeleteFileW in this host only,
// UserInterface::MessageBox MessageBoxW.
#undef DeleteFile
#undef MessageBox
