// One run of the door (see startup.h).
#include "door/startup.h"

#include <array>
#include <memory>
#include <new>
#include <string>

#include "config/config_file.h"
#include "door/browse.h"
#include "door/caller_info.h"
#include "door/door_keys.h"
#include "door/log_record.h"
#include "door/main_screen.h"
#include "door/record_ops.h"
#include "door/search.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr std::string_view kBanner = " Ravlet ver 1.09 ";
constexpr std::string_view kCredit = "A shared log book for the callers of this board.";
constexpr std::string_view kThankYou = " THANK YOU! ";
constexpr int kThankYouPauseMs = 750;

// Rows 1 to 24 of the user's screen, kept while the main screen runs (3840 bytes).
constexpr int kSavedRows = 24;
std::array<std::uint8_t, kSavedRows * 80 * 2> screenCopy;
std::uint8_t savedTextAttr = kDefaultAttr;

std::string LogFileName(std::string_view file) {
  return DoorConfig.DataPath + std::string(file);
}

// The memory check: the heap must be able to give the door's 8192-byte work block.
bool HeapHasRoomForWork() {
  std::unique_ptr<char[]> probe(new (std::nothrow) char[kMemoBufferSize]);
  return probe != nullptr;
}

// The hang-up path: the caller is gone. No key can be read and no box shown, so the
// log files are closed without messages; closing also releases any lock still held.
void CloseLogFilesOnHangUp() {
  if (CloseLogFilesQuietly() != kOk) LogTable.reset();
  LogMemo.reset();
}

}  // namespace

KeyCode WaitKey() {
  // The kit's key read blocks in the kernel until a key comes, which is the idle wait:
  // the processor is given back while the caller thinks. There is no multitasker to
  // give time slices to on this platform.
  return ReadKey();
}

void BindDoorKeys() {
  enum class Editor { Line, Pick };
  struct Binding {
    Editor editor;
    int command;
    KeyCode key;
  };
  static constexpr Binding kBindings[] = {
      {Editor::Line, kCmdFieldUp, kKeyUp},
      {Editor::Line, kCmdFieldDown, kKeyDown},
      {Editor::Line, kCmdFieldFirst, kKeyHome},
      {Editor::Line, kCmdFieldLast, kKeyEnd},
      {Editor::Line, kCmdFieldSave, kKeyCtrlEnter},
      {Editor::Line, kCmdFieldImport, kKeyCtrlR},
      {Editor::Line, kCmdFieldText, kKeyCtrlP},
      {Editor::Pick, kCmdPickDelete, MakeKey(kScanD, 'D')},
      {Editor::Pick, kCmdPickDeleteLower, MakeKey(kScanD, 'd')},
      {Editor::Pick, kCmdPickEdit, kKeyCtrlEnter},
      {Editor::Pick, kCmdPickPrint, MakeKey(kScanP, 'p')},
      {Editor::Pick, kCmdPickPrint, MakeKey(kScanP, 'P')},
  };
  // A binding can only fail when the table is full, which these few cannot make it.
  for (const Binding& b : kBindings) {
    if (b.editor == Editor::Pick) {
      (void)BindPickKey(b.command, 1, b.key, 0);
    } else {
      (void)BindEditKey(b.command, 1, b.key, 0);
    }
  }
}

std::uint16_t SetUpDoor() {
  savedTextAttr = TextAttr();
  Session = SessionFlags{};
  FirstBrowse = true;  // the first Browse of the run starts at record 1
  ClearSearchState();
  EditBuffer = RecordFields{};
  OwnerKey.clear();
  Caller = CallerInfo{};

  ModeSwitches modes;
  DbStatus = ReportUnreadFile(ReadConfig(DoorConfig, modes, kDoorLineCapacity),
                              kConfigNotFoundMessage, /*blankLine=*/false);
  if (DbStatus != kOk) return DbStatus;
  Session.MonoColors = modes.MonoColors;
  Session.ConfigColors = modes.ConfigColors;
  Session.NetworkMode = modes.NetworkMode;
  Session.DoorMode = modes.DoorMode;
  Session.FullAccess = modes.FullAccess;

  DbfName = LogFileName(kLogTableName);
  DbtName = LogFileName(kLogMemoName);

  if (Session.DoorMode) {
    DbStatus = ReadDropFile(DoorConfig.DoorPath);
    if (DbStatus != kOk) return DbStatus;
    DbStatus = SetUpDoorCaller();
    if (DbStatus != kOk) return DbStatus;
  } else {
    OwnerKey = OwnerKeyFromEnvironment();
  }

  CurrentRecord = 0;
  SetKeyReader(WaitKey);
  BindDoorKeys();
  return DbStatus;
}

void RunMainScreen() {
  Colors = SetUpColors(Session.MonoColors, Session.ConfigColors, ScreenMode(),
                       DoorConfig.ConfiguredColors);
  PickAttributes = PickColors(Colors);
  HighlightAttributes = HighlightPair(Colors);

  SaveCursor();
  (void)SaveArea(1, 1, 80, kSavedRows, screenCopy);

  OpenLogFiles();
  if (DbStatus == kOk) {
    ClearLogRecord();
    MainMenu();
    if (!Session.FilesNotOpen) CloseLogFiles();
  }

  RestoreCursor();
  (void)RestoreArea(1, 1, 80, kSavedRows, screenCopy);
  SetTextAttr(savedTextAttr);
}

int RunDoor() {
  MemoMaxLength = static_cast<std::int32_t>(kMemoBufferSize);
  if (!HeapHasRoomForWork()) {
    ShowNotEnoughMemory();
    return kExitNormal;
  }
  SetHangUpHook(CloseLogFilesOnHangUp);
  if (SetUpDoor() != kOk) return kExitStartupFailed;

  HighVideo();
  TtyWriteLine(kBanner);
  LowVideo();
  TtyWrite(kCredit);
  TtyWriteLine(" ");

  RunMainScreen();

  if (Session.DoorMode) {
    TtyWriteLine(kThankYou);
    Pause(kThankYouPauseMs);
  }
  return kExitNormal;
}

}  // namespace ravlet
