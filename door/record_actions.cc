// Placeholder until the record actions are merged in: the dialogs do nothing yet.
#include "door/record_actions.h"

namespace ravlet {

void DeleteDialog() {}
void UndeleteDialog() {}
void PrintDialog() {}

}  // namespace ravlet
