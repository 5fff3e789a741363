// Which printer the door uses (see printer.h).
#include "door/printer.h"

#include "door/cups_printer.h"

namespace ravlet {
namespace {

Printer* replacement_printer = nullptr;

}  // namespace

Printer& CurrentPrinter() {
  return replacement_printer != nullptr ? *replacement_printer : SystemPrinter();
}

ScopedPrinter::ScopedPrinter(Printer& replacement) : previous_(replacement_printer) {
  replacement_printer = &replacement;
}

ScopedPrinter::~ScopedPrinter() { replacement_printer = previous_; }

}  // namespace ravlet
