// The environment of a program a test starts (see child_environment.h).
#include "tests/support/child_environment.h"

#include <unistd.h>

namespace ravlet::testing {

std::vector<std::string> ChildEnvironment(bool utf8, bool virtualPauses,
                                          const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& set) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env.erase("LC_ALL");
  env.erase("LC_CTYPE");
  env["LANG"] = utf8 ? "C.UTF-8" : "C";
  if (virtualPauses) env["RAVLET_VIRTUAL_PAUSE"] = "1";
  for (const std::string& name : unset) env.erase(name);
  for (const auto& [name, value] : set) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace ravlet::testing
