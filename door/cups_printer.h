// The real printer: the default queue of the print server, reached through the CUPS
// library. The library finds the default as it always does (the PRINTER and LPDEST
// variables, the user's lpoptions, the server's default). No other program is started.
#pragma once

#include "door/printer.h"

namespace ravlet {

class CupsPrinter final : public Printer {
 public:
  // kPrinterReady when a default queue exists, is not stopped and accepts jobs;
  // otherwise a status with the error bit (08h) set.
  std::uint8_t Status() override;

  // Creates a job on the default queue, sends `job` as one raw document and closes it.
  // A job the server refuses at any step is cancelled and reported as false.
  bool PrintRaw(std::string_view job) override;
};

// The one real printer of the process.
CupsPrinter& SystemPrinter();

}  // namespace ravlet
