// The export file DATALOG.TXT (see export_file.h).
#include "door/export_file.h"

#include <unistd.h>

#include "storage/status.h"

namespace ravlet {
namespace {

// The working file's name: the export file's with this process's number, so two copies
// of the door that export at once never share one.
std::string WorkNameFor(const std::string& name) {
  return name + "." + std::to_string(::getpid()) + ".tmp";
}

}  // namespace

ExportFile::~ExportFile() { Discard(); }

uint16_t ExportFile::Create(const std::string& name) {
  Discard();
  refused_ = false;
  FileSystem& fs = CurrentFileSystem();
  FileSystem::EntryType type = FileSystem::EntryType::Missing;
  uint16_t s = fs.TypeOf(name, type);
  if (s != kOk) return s;
  if (type == FileSystem::EntryType::Other) {
    refused_ = true;
    return kDosAccessDenied;
  }
  std::unique_ptr<File> file;
  const std::string workName = WorkNameFor(name);
  s = fs.Open(workName, FileSystem::OpenMode::CreateNew, file);
  if (s != kOk) return s;
  name_ = name;
  workName_ = workName;
  file_ = std::move(file);
  size_ = 0;
  return kOk;
}

uint16_t ExportFile::Write(std::string_view bytes) {
  if (!file_) return kFileNotOpen;
  uint16_t s = file_->WriteAt(size_, bytes);
  if (s == kOk) size_ += static_cast<std::int64_t>(bytes.size());
  return s;
}

uint16_t ExportFile::Finish() {
  if (!file_) return kFileNotOpen;
  uint16_t s = file_->Close();
  file_.reset();
  if (s == kOk) s = CurrentFileSystem().Rename(workName_, name_);
  if (s != kOk) {
    Discard();
    return s;
  }
  workName_.clear();
  return kOk;
}

void ExportFile::Discard() {
  if (file_) {
    (void)file_->Close();
    file_.reset();
  }
  if (!workName_.empty()) {
    (void)CurrentFileSystem().Remove(workName_);
    workName_.clear();
  }
}

}  // namespace ravlet
