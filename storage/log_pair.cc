// The state of the log pair on the disk (see log_pair.h).
#include "storage/log_pair.h"

#include "storage/file_io.h"
#include "storage/log_format.h"

namespace ravlet {

std::string DirectoryOf(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

bool LogBeingReplaced(const std::string& tableName) {
  return CurrentFileSystem().Exists(DirectoryOf(tableName) + std::string(kPackMarkerName));
}

}  // namespace ravlet
