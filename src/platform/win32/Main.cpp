// The Windows entry point: the host, then the portable program.
#include "app/Main.h"

#include "platform/win32/Win32Host.h"
#include "platform/win32/WinApi.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quillobe::win32::Win32Host host;
  return quillobe::Main(host);
}
