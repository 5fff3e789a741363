// The real printer: the default queue of the print server, reached through the CUPS
// library. The library finds the default as it always does (the PRINTER and LPDEST
// variables, the user's lpoptions, the server's default). No other program is started.
//
// The library (and the many it pulls in) is loaded only when the printer is first
// asked for, not at the program's start: most runs never print. A library that cannot
// be loaded, or lacks a function used, counts as no printer ready.
#pragma once

#include <memory>
#include <string>

#include "door/printer.h"

namespace ravlet {

// The library's functions the printer calls, once loaded (cups_printer.cc).
struct CupsLibrary;

// The file name of the CUPS library loaded.
inline constexpr const char* kCupsLibrary = "libcups.so.2";

class CupsPrinter final : public Printer {
 public:
  // The printer through the library `library` (a file name the dynamic linker looks
  // up, or a path), loaded at the first Status or PrintRaw.
  explicit CupsPrinter(std::string library = kCupsLibrary);
  ~CupsPrinter() override;

  // kPrinterReady when a default queue exists, is not stopped and accepts jobs;
  // otherwise a status with the error bit (08h) set: also when the library is missing.
  std::uint8_t Status() override;

  // Creates a job on the default queue, sends `job` as one raw document and closes it.
  // A job the server refuses at any step is cancelled and reported as false; without
  // the library nothing is sent and the answer is false.
  bool PrintRaw(std::string_view job) override;

 private:
  // The loaded library, or null when it cannot be had (tried once).
  const CupsLibrary* Load();

  std::string libraryName_;
  bool tried_ = false;
  std::unique_ptr<CupsLibrary> library_;
};

// The one real printer of the process.
CupsPrinter& SystemPrinter();

}  // namespace ravlet
