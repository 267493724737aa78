// The library's load routine. On Windows the process-attach notification switches off the
// thread attach and detach notifications, which the library never needs; nothing else happens
// at load or unload, and no engine function is called. Other systems have no such routine.
#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
