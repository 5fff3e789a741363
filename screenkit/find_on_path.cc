// Looking for a file as named, beside the program, and along PATH (find_on_path.h).
#include "screenkit/find_on_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ravlet {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string path(dir.empty() ? "." : dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string ProgramDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

bool FindOnPath(std::string_view name, std::string& fullName) {
  if (name.empty()) return false;
  std::string asNamed(name);
  if (IsRegularFile(asNamed)) {
    fullName = asNamed;
    return true;
  }
  // A name with a directory part is looked for only as named.
  if (name.find('/') != std::string_view::npos) return false;
  std::string programDir = ProgramDirectory();
  if (!programDir.empty() && IsRegularFile(Join(programDir, name))) {
    fullName = Join(programDir, name);
    return true;
  }
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {  // an empty PATH entry is skipped, not taken as "."
      std::string candidate = Join(dir, name);
      if (IsRegularFile(candidate)) {
        fullName = candidate;
        return true;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace ravlet
