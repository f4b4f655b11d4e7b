/*
 * Reads the user's SID out of process tokens, to give the current one as text or compare it with
 * another process's; a failed step yields an empty string or false.
 */
#include "windowsuser.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose declarations it uses.
#include <sddl.h>

#include <vector>

namespace kirimo {

namespace {

// The user a process token runs as, copied out of the token; empty on failure.
std::vector<unsigned char> TokenUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  // The call above only fetches the size, which stays 0 if that fails.
  std::vector<unsigned char> buffer(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  if (!ok) return {};
  // The structure points into this same heap block, so the vector may be moved but a copy would
  // keep the old address.
  return buffer;
}

PSID SidOf(std::vector<unsigned char>& tokenUser) {
  return tokenUser.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

}  // namespace

std::string WindowsUserSid() {
  std::vector<unsigned char> mine = TokenUser(::GetCurrentProcess());
  PSID sid = SidOf(mine);
  LPSTR text = nullptr;
  if (!sid || !::ConvertSidToStringSidA(sid, &text)) return {};
  // Copied first, as LocalFree releases the system's text.
  std::string result(text);
  ::LocalFree(text);
  return result;
}

bool IsProcessOfThisUser(unsigned long processId) {
  // A window gone before its owner was looked up leaves the caller's id at 0.
  if (processId == 0) return false;
  std::vector<unsigned char> mine = TokenUser(::GetCurrentProcess());
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return false;
  std::vector<unsigned char> theirs = TokenUser(process);
  ::CloseHandle(process);
  PSID a = SidOf(mine), b = SidOf(theirs);
  // Two failed lookups give null twice, which must not count as equal.
  return a && b && ::IsValidSid(a) && ::IsValidSid(b) && ::EqualSid(a, b);
}

}  // namespace kirimo

#endif
