// The door's command line (see door_options.h).
#include "door/door_options.h"

#include <climits>
#include <string_view>

namespace ravlet {
namespace {

// The options that take a value, by their short and long names.
enum class Valued { DropFile, Node, Config, Handle, Settings };

struct ValuedOption {
  char ShortName;
  std::string_view LongName;
  Valued Which;
};

constexpr ValuedOption kValued[] = {
    {'D', "dropfile", Valued::DropFile},
    {'N', "node", Valued::Node},
    {'C', "config", Valued::Config},
    {'H', "handle", Valued::Handle},
    {'\0', "conf", Valued::Settings},  // long name only
};

// `text` as a decimal number from 0 to `max`: digits only, no sign, no blanks.
std::optional<int> Number(std::string_view text, int max) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<int>(value);
}

// Stores `value` of option `which` (written by the user as `name`); the error text, or
// empty.
std::string Store(Valued which, std::string_view name, std::string_view value,
                  DoorOptions& options) {
  const std::string quoted = "\"" + std::string(value) + "\"";
  if (value.empty()) return "option " + std::string(name) + " needs a value";
  switch (which) {
    case Valued::DropFile:
      options.DropFile = value;
      break;
    case Valued::Config:
      options.ConfigFile = value;
      break;
    case Valued::Settings:
      options.SettingsFile = value;
      break;
    case Valued::Node:
      options.Node = Number(value, kMaxNodeNumber);
      if (!options.Node) {
        return "option " + std::string(name) + ": " + quoted + " is not a node number from 0 to " +
               std::to_string(kMaxNodeNumber);
      }
      break;
    case Valued::Handle:
      options.Handle = Number(value, INT_MAX);
      if (!options.Handle) {
        return "option " + std::string(name) + ": " + quoted + " is not a descriptor number";
      }
      break;
  }
  return {};
}

}  // namespace

DoorOptionsResult ParseDoorOptions(int argc, const char* const* argv) {
  DoorOptionsResult result;
  DoorOptions& options = result.Options;
  options.Info = ReadInfoRequest(argc, argv);
  if (options.Info != InfoRequest::None) return result;
  bool cp437 = false, utf8 = false;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;  // not an option: ignored
    if (arg == "--help" || arg == "--version") continue;

    // The option's name as written, and its value when joined to it.
    std::string_view name = arg;
    std::optional<std::string_view> joined;
    const ValuedOption* valued = nullptr;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        joined = arg.substr(eq + 1);
      }
      if (name == "--cp437" || name == "--utf8") {
        if (joined) {
          result.Error = "option " + std::string(name) + " takes no value";
          return result;
        }
        (name == "--cp437" ? cp437 : utf8) = true;
        continue;
      }
      for (const ValuedOption& o : kValued) {
        if (name.substr(2) == o.LongName) valued = &o;
      }
    } else {
      name = arg.substr(0, 2);
      if (arg.size() > 2) joined = arg.substr(2);
      for (const ValuedOption& o : kValued) {
        if (arg[1] == o.ShortName) valued = &o;
      }
    }
    if (valued == nullptr) {
      result.Error = "unknown option \"" + std::string(name) + "\"";
      return result;
    }
    std::string_view value;
    if (joined) {
      value = *joined;
    } else if (i + 1 < argc && argv[i + 1] != nullptr) {
      value = argv[++i];
    }
    result.Error = Store(valued->Which, name, value, options);
    if (!result.Error.empty()) return result;
  }
  if (cp437 && utf8) {
    result.Error = "options --cp437 and --utf8 do not go together";
    return result;
  }
  options.Charset = cp437 ? CharsetChoice::Cp437 : utf8 ? CharsetChoice::Utf8 : CharsetChoice::Auto;
  return result;
}

}  // namespace ravlet
