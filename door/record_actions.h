// The record actions on the current record (CurrentRecord, last fetched and copied to
// EditBuffer): delete, undelete and print.
//
// Placeholder with the dialogs' interface until the record actions are merged in.
#pragma once

namespace ravlet {

void DeleteDialog();
void UndeleteDialog();
void PrintDialog();

}  // namespace ravlet
