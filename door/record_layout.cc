// The record layout of the printed record and DATALOG.TXT (see record_layout.h).
#include "door/record_layout.h"

#include <cstdio>

#include "door/log_record.h"
#include "door/record_text.h"
#include "door/session.h"

namespace ravlet {
namespace {

static_assert(kPrintSeparator.size() == 79);
static_assert(kExportSeparator.size() == 65);

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBetweenFields = "  ";

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += kLineEnd;
}

// Label n (from 1) and its value.
std::string Labelled(std::size_t label, const std::string& value) {
  return DoorConfig.FieldLabels[label - 1] + value;
}

}  // namespace

std::string RecordLayout(std::string_view separator) {
  std::string out;
  char number[32];
  std::snprintf(number, sizeof number, "Record Number: %4d", static_cast<int>(CurrentRecord));
  AddLine(out, number);
  const RecordFields& r = EditBuffer;
  AddLine(out, Labelled(1, r.FN01) + std::string(kBetweenFields) + Labelled(2, r.FN02));
  AddLine(out, Labelled(3, r.FN03) + std::string(kBetweenFields) + Labelled(4, r.FN04));
  AddLine(out, Labelled(5, r.FN05) + std::string(kBetweenFields) + Labelled(6, r.FN06));
  AddLine(out, Labelled(7, r.FN07));
  AddLine(out, Labelled(8, r.FN08));
  AddLine(out, separator);
  StartTextLines();
  do {
    TextLine.clear();
    NextTextLine();
    AddLine(out, TextLine);
  } while (!TextEnded);
  AddLine(out, "");
  AddLine(out, "");
  return out;
}

}  // namespace ravlet
