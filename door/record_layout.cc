// The record layout of the printed record and DATALOG.TXT (see record_layout.h).
#include "door/record_layout.h"

#include "base/cp437.h"
#include "storage/log_format.h"
#include "storage/log_search.h"

namespace ravlet {
namespace {

static_assert(kPrintSeparator.size() == 79);
static_assert(kExportSeparator.size() == 65);

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBetweenFields = "  ";

void AddLine(std::string& out, std::string_view line, LayoutText text) {
  switch (text) {
    case LayoutText::AsStored:
      out += line;
      break;
    case LayoutText::Cp437:
      for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? '?' : c;
      }
      break;
    case LayoutText::Utf8:
      out += Cp437ToUtf8(line);
      break;
  }
  out += kLineEnd;
}

// Label n (from 1) of `config` and its value.
std::string Labelled(const Config& config, std::size_t label, const std::string& value) {
  return config.FieldLabels[label - 1] + value;
}

}  // namespace

std::string RecordLayout(const Config& config, std::int32_t number, const RecordFields& record,
                         std::span<const char> text, std::string_view separator,
                         LayoutText how) {
  std::string out;
  AddLine(out, "Record Number: " + RecordNumberShown(number, 4), how);
  const Config& c = config;
  const RecordFields& r = record;
  const std::string between(kBetweenFields);
  AddLine(out, Labelled(c, 1, r.FN01) + between + Labelled(c, 2, r.FN02), how);
  AddLine(out, Labelled(c, 3, r.FN03) + between + Labelled(c, 4, r.FN04), how);
  AddLine(out, Labelled(c, 5, r.FN05) + between + Labelled(c, 6, r.FN06), how);
  AddLine(out, Labelled(c, 7, r.FN07), how);
  AddLine(out, Labelled(c, 8, r.FN08), how);
  AddLine(out, separator, how);
  TextLines lines(text);
  do {
    lines.NextTextLine();
    AddLine(out, lines.TextLine, how);
  } while (!lines.TextEnded);
  AddLine(out, "", how);
  AddLine(out, "", how);
  return out;
}

}  // namespace ravlet
