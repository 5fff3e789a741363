// The state of the log pair on the disk (see log_pair.h).
#include "storage/log_pair.h"

#include "os/file_io.h"
#include "storage/log_format.h"

namespace ravlet {

std::string DirectoryOf(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string SwapMarkerName(const std::string& tableName) {
  std::string table;
  (void)CurrentFileSystem().RealFileName(tableName, table);  // on failure, the name itself
  return DirectoryOf(table) + std::string(kPackMarkerName);
}

bool LogBeingReplaced(const std::string& tableName) {
  return CurrentFileSystem().Exists(SwapMarkerName(tableName));
}

}  // namespace ravlet
