// One run of the door (see door.h).
#include "door/door.h"

#include "door/owner_key.h"

namespace ravlet {

bool Door::CallerOwns(std::string_view stored) const { return OwnerKeyMatches(stored, OwnerKey); }

}  // namespace ravlet
