// Case-insensitive file name lookup (see name_case.h).
#include "config/name_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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

}  // namespace

std::string ResolveNameCase(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;

  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty()) return path;

  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return path;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (EqualIgnoringCase(entry->d_name, base)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());
  return slash == std::string::npos ? matches.front() : dir + matches.front();
}

}  // namespace ravlet
