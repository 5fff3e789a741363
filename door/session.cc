// The door's run-wide state (see session.h).
#include "door/session.h"

namespace ravlet {

SessionFlags Session;
Config DoorConfig;
ScreenColors Colors = kMonoColors;
std::array<std::uint8_t, 6> PickAttributes = PickColors(kMonoColors);
std::array<std::uint8_t, 2> HighlightAttributes = HighlightPair(kMonoColors);
std::string DbfName;
std::string DbtName;

}  // namespace ravlet
