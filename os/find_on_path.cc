// Looking for a file as named, beside the program, and along PATH (find_on_path.h).
#include "os/find_on_path.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/file_io.h"

namespace ravlet {
namespace {

std::string Join(std::string_view dir, std::string_view name) {
  std::string path(dir.empty() ? "." : dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string ProgramDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string exe(buffer, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// Whether the place `candidate` holds the file under the case rule; `fullName` then
// names it.
bool FoundAt(const std::string& candidate, NameCase nameCase, std::string& fullName) {
  FileSystem& fs = CurrentFileSystem();
  const std::string actual =
      nameCase == NameCase::IgnoreCase ? fs.ResolveFileName(candidate) : candidate;
  if (!fs.IsRegularFile(actual)) return false;
  fullName = actual;
  return true;
}

}  // namespace

bool FindOnPath(std::string_view name, std::string& fullName, NameCase nameCase) {
  if (name.empty()) return false;
  if (FoundAt(std::string(name), nameCase, fullName)) return true;
  // A name with a directory part is looked for only as named.
  if (name.find('/') != std::string_view::npos) return false;
  const std::string programDir = ProgramDirectory();
  if (!programDir.empty() && FoundAt(Join(programDir, name), nameCase, fullName)) return true;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry is skipped, not taken as ".".
    if (!dir.empty() && FoundAt(Join(dir, name), nameCase, fullName)) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace ravlet
