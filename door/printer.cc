// Which printer the door uses (see printer.h).
#include "door/printer.h"

#include "door/cups_printer.h"

namespace ravlet {
namespace {

Printer* replacementPrinter = nullptr;

}  // namespace

Printer& CurrentPrinter() {
  return replacementPrinter != nullptr ? *replacementPrinter : SystemPrinter();
}

ScopedPrinter::ScopedPrinter(Printer& replacement) : previous_(replacementPrinter) {
  replacementPrinter = &replacement;
}

ScopedPrinter::~ScopedPrinter() { replacementPrinter = previous_; }

}  // namespace ravlet
