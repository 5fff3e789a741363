// The drop file and the caller's identity (see caller_info.h).
#include "door/caller_info.h"

#include <sodium.h>

#include <cstdlib>

#include "config/config_disk.h"
#include "door/log_record.h"
#include "door/owner_key.h"
#include "door/record_ops.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/file_io.h"
#include "storage/status.h"

namespace ravlet {

CallerInfo Caller;
std::string OwnerKey;

namespace {

// Longest line the reader keeps; longer lines lose their end. Wider than every value.
constexpr std::size_t kLineCapacity = 255;

// Reads DOOR.SYS line by line the way the configuration file is read: a line ends at
// CR, and the byte after the CR is taken without being looked at. The end of the data
// ends the current line, and every line after it is empty.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(data) {}

  std::string Next() {
    std::string line;
    while (pos_ < data_.size()) {
      char c = data_[pos_++];
      if (c == '\r') {
        if (pos_ < data_.size()) ++pos_;
        break;
      }
      if (line.size() < kLineCapacity) line.push_back(c);
    }
    return line;
  }

  void Skip(int lines) {
    for (int i = 0; i < lines; ++i) Next();
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

std::string DropFileName(std::string_view door_path) {
  return Cut(std::string(door_path) + "DOOR.SYS", kDropFileNameWidth);
}

CallerInfo ParseDropFile(std::string_view data) {
  LineReader reader(data);
  CallerInfo info;
  reader.Skip(9);
  info.CallerName = Cut(reader.Next(), kCallerFieldWidth);      // line 10
  info.CallerFrom = Cut(reader.Next(), kCallerFieldWidth);      // line 11
  info.HomePhone = Cut(reader.Next(), kCallerFieldWidth);       // line 12
  info.DataPhone = Cut(reader.Next(), kCallerFieldWidth);       // line 13
  info.CallerPassword = Cut(reader.Next(), kCallerFieldWidth);  // line 14
  reader.Skip(2);
  info.LastCallDate = Cut(reader.Next(), kLastCallDateWidth);   // line 17
  reader.Skip(2);
  info.GraphicsMode = Cut(reader.Next(), kGraphicsModeWidth);   // line 20
  reader.Skip(29);
  info.CallerComment = Cut(reader.Next(), kCallerFieldWidth);   // line 50
  return info;
}

std::string FormOwnerKey(const CallerInfo& caller) {
  return Cut(caller.CallerName + " " + caller.CallerPassword, kOwnerKeyWidth);
}

std::string OwnerKeyFromEnvironment() {
  const char* value = std::getenv("RVKEY");
  return value == nullptr ? std::string() : Cut(value, kOwnerKeyWidth);
}

void ApplyGraphicsMode(std::string_view graphics_mode, SessionFlags& flags) {
  if (graphics_mode == "NG") flags.MonoColors = true;
  if (graphics_mode == "GR") flags.ConfigColors = true;
}

std::uint16_t ReadDropFile(std::string_view door_path) {
  const std::string name = ResolveFileName(DropFileName(door_path));
  std::string bytes;
  int error = 0;
  switch (PosixConfigDisk().ReadWhole(name, bytes, error)) {
    case DiskFailure::None:
      break;
    case DiskFailure::Open:
      TtyWriteLine("\a");
      TtyWriteLine(kDropFileNotFoundMessage);
      TtyWriteLine(" ");
      Pause(kDropFileNotFoundPauseMs);
      return DosErrorFromErrno(error);
    case DiskFailure::Read:
      ExitOnFatalIoError(name, "reading", error);
  }
  Caller = ParseDropFile(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return kOk;
}

std::uint16_t SetUpDoorCaller() {
  ApplyGraphicsMode(Caller.GraphicsMode, Session);
  UseBiosVideo(true);
  OwnerKey = FormOwnerKey(Caller);
  sodium_memzero(Caller.CallerPassword.data(), Caller.CallerPassword.size());
  Caller.CallerPassword.clear();
  const std::int32_t last_call_day = DateFromText("mm/dd/yy", Caller.LastCallDate);

  OpenLogFiles();
  if (DbStatus != kOk) return DbStatus;
  const std::int32_t count = DbfRecordCount(LogTable.get());
  if (count < 1) {
    CloseLogFiles();
    return DbStatus;
  }
  // The physically last record, whatever its date. A deleted one is not loaded without
  // FullAccess; it then tells nothing about new records, and no notice is raised.
  CurrentRecord = count;
  FetchRecord();
  const bool loaded = DbStatus == kOk && (!RecordDeleted || Session.FullAccess);
  CloseLogFiles();
  const std::int32_t newest_day = loaded ? DateFromText("mm/dd/yy", LogRecord.FN02) : kBadDate;
  if (NewRecordsSince(last_call_day, newest_day)) Session.NewRecordsNotice = true;
  return DbStatus;
}

bool CallerOwns(std::string_view stored) { return OwnerKeyMatches(stored, OwnerKey); }

bool NewRecordsSince(std::int32_t last_call_day, std::int32_t newest_day) {
  if (newest_day < 0) return false;
  return newest_day > last_call_day;
}

}  // namespace ravlet
