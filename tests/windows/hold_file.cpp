// Holds a file open without sharing it, the way a backup, sync or antivirus tool does
// for a moment, for the Wine suite:
//   hold_file FILE READY MILLISECONDS
// opens FILE for reading and writing with no sharing at all, then creates the file READY
// (so the caller knows it is held), keeps FILE for MILLISECONDS and lets go. Exits 2 when
// FILE cannot be opened.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc != 4) return 1;
  const HANDLE file =
      ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
  ::Sleep(DWORD(std::wcstoul(argv[3], nullptr, 10)));
  ::CloseHandle(file);
  ::LocalFree(argv);
  return 0;
}
