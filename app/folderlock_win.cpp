// The folder lock on Windows: LockFileEx on a hidden file opened for everyone to share.
#include "folderlock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kirimo {

FolderLock::Result FolderLock::Take(const char* name, std::string* why) {
  Release();
  std::wstring wide;
  for (const char* c = name; *c; ++c) wide += wchar_t(static_cast<unsigned char>(*c));
  // Shared for everything, so that a second start can open it and find it locked; a
  // reparse point (a symbolic link, a junction) is opened itself, not followed.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = "cannot be opened (error " + std::to_string(::GetLastError()) + ")";
    return Result::Unusable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::CloseHandle(h);
    *why = "is not a regular file";
    return Result::Unusable;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Result::Busy;
    *why = "cannot be locked (error " + std::to_string(error) + ")";
    return Result::Unusable;
  }
  handle_ = h;
  return Result::Held;
}

void FolderLock::Release() {
  // The file stays: another start may have it open this moment, and Windows would keep a
  // file being deleted in the way of the next one.
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));  // the lock goes with the handle
  handle_ = nullptr;
}

}  // namespace kirimo
