#pragma once
// Who a Windows process runs as, for the folder guard: a second start believes only a
// process of the same user, and the second lock file is named after the user's SID, so
// another user cannot take that name first. No Qt: builds with the system's headers alone.

#include <string>

namespace kirimo {

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be had.
std::string WindowsUserSid();

// True when the process runs as the current user. False also when that cannot be told
// (the process is gone, or belongs to a user whose processes this one cannot look into).
bool IsProcessOfThisUser(unsigned long processId);

}  // namespace kirimo
