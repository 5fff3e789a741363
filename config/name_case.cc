// Case-insensitive file name lookup (see name_case.h).
#include "config/name_case.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace ravlet {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

// The first name in `dir` (with its trailing slash, or empty for the current directory)
// that equals `base` ignoring case, or an empty string.
std::string MatchInDirectory(const std::string& dir, std::string_view base) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return {};
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (EqualIgnoringCase(entry->d_name, base)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  if (matches.empty()) return {};
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string exe(buffer, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

std::string ResolveNameCase(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;

  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty()) return path;

  std::string match = MatchInDirectory(dir, base);
  return match.empty() ? path : dir + match;
}

bool FindOnPathIgnoringCase(std::string_view name, std::string& fullName) {
  std::vector<std::string> dirs = {std::string(), ProgramDirectory()};
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) {
        std::string dir(entry);
        if (dir.back() != '/') dir += '/';
        dirs.push_back(dir);
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const std::string& dir : dirs) {
    if (&dir != &dirs.front() && dir.empty()) continue;  // no program directory known
    // The exact name first; another case only when this directory has no exact name.
    // A directory earlier in the order wins either way.
    std::string exact = dir + std::string(name);
    if (IsRegularFile(exact)) {
      fullName = exact;
      return true;
    }
    std::string match = MatchInDirectory(dir, name);
    if (!match.empty() && IsRegularFile(dir + match)) {
      fullName = dir + match;
      return true;
    }
  }
  return false;
}

}  // namespace ravlet
