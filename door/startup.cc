// One run of the door (see startup.h).
#include "door/startup.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>

#include "config/config_file.h"
#include "door/door.h"
#include "door/call_log.h"
#include "door/door_keys.h"
#include "door/launch.h"
#include "door/main_screen.h"
#include "base/version.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {
namespace {

// The banner: " Ravlet ver " and the version, then a blank.
std::string Banner() { return " Ravlet ver " + std::string(kProgramVersion) + " "; }
constexpr std::string_view kCredit = "A shared log book for the callers of this board.";
constexpr std::string_view kThankYou = " THANK YOU! ";
constexpr int kThankYouPauseMs = 750;

// Rows 1 to 24 of the user's screen, kept while the main screen runs (3840 bytes).
constexpr int kSavedRows = 24;
using ScreenCopy = std::array<std::uint8_t, kSavedRows * 80 * 2>;

std::string LogFileName(const Door& door, std::string_view file) {
  return door.DoorConfig.DataPath + std::string(file);
}

// The memory check: the heap must be able to give the door's 8192-byte work block.
bool HeapHasRoomForWork() {
  std::unique_ptr<char[]> probe(new (std::nothrow) char[kLogTextSize]);
  return probe != nullptr;
}

}  // namespace

KeyCode WaitKey() {
  // The kit's key read blocks in the kernel until a key comes, which is the idle wait:
  // the processor is given back while the caller thinks. There is no multitasker to
  // give time slices to on this platform. The set-up makes the kit's key reader the
  // caller's key wait (WaitCallerKey), so the call's limits hold at every wait.
  return ReadEditorKey();
}

KeyCode WaitCallerKey(Door& door) {
  const std::int64_t start = KitNowMs();
  const std::optional<std::int64_t> deadline = door.Limits.DeadlineFrom(start);
  if (!deadline) return ReadKey();
  if (const std::optional<KeyCode> key = ReadKeyBefore(*deadline)) return *key;
  // A limit passed: one line on the row the door never writes, time to read it, and
  // the hang-up path, which closes the log files without saving anything half typed.
  door.Limits.End = door.Limits.LimitReached(start);
  const std::string_view notice =
      door.Limits.End == CallEnd::TimeUp ? kTimeUpNotice : kIdleNotice;
  PutText(std::string(notice) + std::string(80 - std::min<std::size_t>(notice.size(), 80), ' '),
          kScreenRows, 1, door.Colors.Bright2);
  Pause(kLimitNoticePauseMs);
  HangUpNow();
}

void BindDoorKeys() {
  enum class Editor { Line, Pick };
  struct Binding {
    Editor ForEditor;
    int Command;
    KeyCode Key;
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
    if (b.ForEditor == Editor::Pick) {
      (void)BindPickKey(b.Command, 1, b.Key, 0);
    } else {
      (void)BindEditKey(b.Command, 1, b.Key, 0);
    }
  }
}

namespace {

// The steps of SetUpDoor; returns the status of the step that failed, or 0.
std::uint16_t SetUpSteps(Door& door, const DoorLaunch& launch) {
  SessionFlags& session = door.Session;
  door.StartTextAttr = TextAttr();
  session = SessionFlags{};
  door.EditBuffer = RecordFields{};
  door.OwnerKey.clear();
  door.Caller = CallerInfo{};

  std::uint16_t s = ReportUnreadFile(launch.ConfigRead, kConfigNotFoundMessage, /*blankLine=*/false);
  if (s != kOk) return s;
  door.DoorConfig = launch.DoorConfig;
  const ModeSwitches& modes = launch.Modes;
  session.MonoColors = modes.MonoColors;
  session.ConfigColors = modes.ConfigColors;
  session.NetworkMode = modes.NetworkMode;
  session.DoorMode = modes.DoorMode;
  session.FullAccess = modes.FullAccess;

  door.DbfName = LogFileName(door, kLogTableName);
  door.DbtName = LogFileName(door, kLogMemoName);

  if (session.DoorMode) {
    s = ReportDropFile(launch.Drop);
    if (s != kOk) return s;
    // A caller at or above the sysop level has what the letter O gives at the keyboard;
    // printing and the export stay keyboard-only, as they go by DoorMode.
    session.FullAccess = SysopByLevel(launch.Drop.Caller.Caller,
                                      launch.DoorSettings.Moderation.SysopLevel);
    s = SetUpDoorCaller(door, launch.Drop.Caller);
    if (s != kOk) return s;
  } else {
    door.OwnerKey = OwnerKeyFromEnvironment();
  }

  door.CurrentRecord = 0;
  door.Limits = LimitsFrom(KitNowMs(), launch.DoorSettings.Door.IdleMinutes,
                           session.DoorMode ? door.Caller.MinutesLeft : std::nullopt);
  SetKeyReader([&door] { return WaitCallerKey(door); });
  BindDoorKeys();
  return s;
}

}  // namespace

std::uint16_t SetUpDoor(Door& door, const DoorLaunch& launch) {
  return door.DbStatus = SetUpSteps(door, launch);
}

std::uint16_t RunMainScreen(Door& door, const MenuFunctions& functions) {
  door.Colors = SetUpColors(door.Session.MonoColors, door.Session.ConfigColors, ScreenMode(),
                            door.DoorConfig.ConfiguredColors);
  door.PickAttributes = PickColors(door.Colors);
  door.HighlightAttributes = HighlightPair(door.Colors);

  SaveCursor();
  ScreenCopy screenCopy;
  (void)SaveArea(1, 1, 80, kSavedRows, screenCopy);

  const std::uint16_t opened = door.Log.OpenLogFiles(door.DbfName, door.DbtName);
  door.Session.FilesNotOpen = opened != kOk;
  if (!door.Session.FilesNotOpen) {
    door.Log.ClearLogRecord();
    MainMenu(door, functions);
    (void)door.Log.CloseLogFiles();  // a failure shows its box
  }

  RestoreCursor();
  (void)RestoreArea(1, 1, 80, kSavedRows, screenCopy);
  SetTextAttr(door.StartTextAttr);
  return opened;
}

int RunDoor(Door& door, const MenuFunctions& functions, const DoorLaunch& launch) {
  MemoMaxLength = static_cast<std::int32_t>(kLogTextSize);
  if (!HeapHasRoomForWork()) {
    ShowNotEnoughMemory();
    return kExitNormal;
  }
  // The hang-up path: the caller is gone. No key can be read and no box shown, so the
  // log files are closed without messages; closing also releases any lock still held.
  SetHangUpHook([&door] {
    (void)door.Log.CloseLogFilesQuietly();
    LogCallEnd(door.Limits.End);
  });
  if (const std::uint16_t s = SetUpDoor(door, launch); s != kOk) {
    LogCallEnd(CallEnd::Error, s);
    return kExitStartupFailed;
  }
  LogCallStart(door, launch);

  HighVideo();
  TtyWriteLine(Banner());
  LowVideo();
  TtyWrite(kCredit);
  TtyWriteLine(" ");

  const std::uint16_t opened = RunMainScreen(door, functions);
  door.Limits.End = opened != kOk ? CallEnd::Error : CallEnd::Normal;
  LogCallEnd(door.Limits.End, opened);

  if (door.Session.DoorMode) {
    TtyWriteLine(kThankYou);
    Pause(kThankYouPauseMs);
  }
  return kExitNormal;
}

}  // namespace ravlet
