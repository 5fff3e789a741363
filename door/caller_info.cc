// The drop file and the caller's identity (see caller_info.h).
#include "door/caller_info.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>

#include "config/line_reader.h"
#include "door/door.h"
#include "door/drop_file.h"
#include "os/file_io.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/status.h"

namespace ravlet {

namespace {

std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// A line holding a whole number (of minutes, or a security level; blanks around it
// allowed, a minus sign too), or nothing.
std::optional<int> MinutesNumber(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(' ') + 1 - first);
  int minutes = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), minutes);
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return minutes;
}

}  // namespace

std::string DropFileName(std::string_view doorPath) {
  return std::string(doorPath) + "DOOR.SYS";
}

CallerInfo ParseDropFile(std::string_view data) {
  // The same line reader as R7vt.CFG's: CR LF, LF or CR ends a line; the end of the data
  // ends the line, and every line after it is empty. A value loses its control bytes
  // before it is cut to its width.
  TextLineReader reader(data, kDoorLineCapacity);
  auto next = [&reader](std::size_t width) {
    NextConfigLine(reader);
    return Cut(RemoveControlBytes(reader.Line), width);
  };
  auto skip = [&reader](int lines) {
    for (int i = 0; i < lines; ++i) NextConfigLine(reader);
  };
  CallerInfo info;
  skip(9);
  info.CallerName = next(kCallerFieldWidth);      // line 10
  info.CallerFrom = next(kCallerFieldWidth);      // line 11
  info.HomePhone = next(kCallerFieldWidth);       // line 12
  info.DataPhone = next(kCallerFieldWidth);       // line 13
  info.CallerPassword = next(kCallerFieldWidth);  // line 14
  info.SecurityLevel = MinutesNumber(next(kCallerFieldWidth));  // line 15
  skip(1);
  info.LastCallDate = next(kLastCallDateWidth);   // line 17
  skip(1);
  info.MinutesLeft = MinutesNumber(next(kCallerFieldWidth));  // line 19
  info.GraphicsMode = next(kGraphicsModeWidth);   // line 20
  skip(29);
  info.CallerComment = next(kCallerFieldWidth);   // line 50
  sodium_memzero(reader.Line.data(), reader.Line.size());
  return info;
}

std::string FormOwnerKey(const CallerInfo& caller) {
  return Cut(caller.CallerName + " " + caller.CallerPassword, kOwnerKeyWidth);
}

std::string OwnerKeyFromEnvironment() {
  const char* value = std::getenv("RVKEY");
  return value == nullptr ? std::string() : Cut(value, kOwnerKeyWidth);
}

bool SysopByLevel(const CallerInfo& caller, std::optional<int> sysopLevel) {
  return sysopLevel && caller.SecurityLevel && *caller.SecurityLevel >= *sysopLevel;
}

void ApplyGraphicsMode(std::string_view graphicsMode, SessionFlags& flags) {
  if (graphicsMode == "NG") flags.MonoColors = true;
  if (graphicsMode == "GR") flags.ConfigColors = true;
}

std::string FindDropFile(std::string_view doorPath) {
  // The seam's look-up ignores case where no file has the exact name.
  FileSystem& fs = CurrentFileSystem();
  const std::string doorSys = DropFileName(doorPath);
  if (fs.Exists(doorSys)) return doorSys;
  const std::string door32 = std::string(doorPath) + "DOOR32.SYS";
  if (fs.Exists(door32)) return door32;
  return doorSys;
}

DropFileCaller CallerFromDoorSys(std::string_view data) {
  DropFileCaller result;
  result.Caller = ParseDropFile(data);
  result.OwnerKey = FormOwnerKey(result.Caller);
  // The password serves the key alone.
  std::string& password = result.Caller.CallerPassword;
  sodium_memzero(password.data(), password.size());
  password.clear();
  return result;
}

std::string Door32OwnerKey(std::string_view realName, int userRecord) {
  const std::string number = " #" + std::to_string(userRecord);
  return Cut(std::string(realName), kOwnerKeyWidth - number.size()) + number;
}

DropFileCaller CallerFromDoor32(const Door32Sys& values) {
  DropFileCaller result;
  result.Caller.CallerName = Cut(values.RealName, kCallerFieldWidth);
  result.Caller.MinutesLeft = values.MinutesLeft;
  result.Caller.SecurityLevel = values.SecurityLevel;
  if (values.Emulation == kEmulationAscii) result.Caller.GraphicsMode = "NG";
  result.OwnerKey = Door32OwnerKey(values.RealName, values.UserRecord);
  result.HasLastCall = false;
  return result;
}

DropFileRead ReadDropFile(const std::string& name) {
  DropFileRead drop;
  drop.Kind = DropFileKindOf(name) == DropFileKind::Door32Sys ? DropFileKind::Door32Sys
                                                              : DropFileKind::DoorSys;
  std::string bytes;
  drop.Read = ReadWholeFile(name, bytes);
  if (drop.Read.Status != kOk) return drop;
  if (drop.Kind == DropFileKind::DoorSys) {
    drop.Caller = CallerFromDoorSys(bytes);
  } else {
    Door32SysResult parsed = ParseDoor32Sys(bytes);
    if (parsed.Ok()) {
      drop.Caller = CallerFromDoor32(parsed.Values);
      drop.Door32 = std::move(parsed.Values);
    } else {
      drop.Fault = std::move(parsed.Fault);
    }
  }
  sodium_memzero(bytes.data(), bytes.size());
  return drop;
}

std::uint16_t ReportDropFile(const DropFileRead& drop) {
  // A DOOR32.SYS whose lines are not those of its format is of no more use than one
  // that is missing: the caller is told the same.
  FileRead read = drop.Read;
  if (read.Status == kOk && !drop.Fault.empty()) {
    read = FileRead{kDropFileInvalidData, /*opened=*/false, read.Name};
  }
  return ReportUnreadFile(read, kDropFileNotFoundMessage, /*blankLine=*/true);
}

std::uint16_t SetUpDoorCaller(Door& door, DropFileCaller dropCaller) {
  door.Caller = std::move(dropCaller.Caller);
  door.OwnerKey = std::move(dropCaller.OwnerKey);
  const CallerInfo& caller = door.Caller;
  ApplyGraphicsMode(caller.GraphicsMode, door.Session);
  UseBiosVideo(true);
  const std::int32_t lastCallDay = DateFromText("mm/dd/yy", caller.LastCallDate);

  LogBook& log = door.Log;
  std::uint16_t s = log.OpenLogFiles(door.DbfName, door.DbtName);
  door.Session.FilesNotOpen = s != kOk;
  if (s != kOk) return s;
  const std::int32_t count = log.RecordCount();
  if (count < 1 || !dropCaller.HasLastCall) return log.CloseLogFiles();
  // The physically last record, whatever its date. A deleted one is not loaded without
  // FullAccess; it then tells nothing about new records, and no notice is raised.
  const bool loaded = log.Loaded(log.FetchRecord(count), door.Session.FullAccess);
  s = log.CloseLogFiles();
  const std::int32_t newestDay =
      loaded ? DateFromText("mm/dd/yy", log.LogRecord.FN02) : kBadDate;
  if (NewRecordsSince(lastCallDay, newestDay)) door.Session.NewRecordsNotice = true;
  return s;
}

bool NewRecordsSince(std::int32_t lastCallDay, std::int32_t newestDay) {
  if (newestDay < 0) return false;
  return newestDay > lastCallDay;
}

}  // namespace ravlet
