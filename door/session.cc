// The door's run-wide state (see session.h).
#include "door/session.h"

namespace ravlet {

SessionFlags Session;
std::string DbfName;
std::string DbtName;

}  // namespace ravlet
