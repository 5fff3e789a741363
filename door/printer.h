// The printer seam: the one way the door reaches a printer.
//
// The door's printer is the LPT1 of the log book's users: on this system the default
// print queue of the print server. The door asks only two things of it: whether it is
// ready, as the status byte of a printer port (90h: not busy, selected, no error), and
// to print a text of CR LF lines as one raw job. CupsPrinter (cups_printer.h) is the
// real one; tests put a fake in its place with ScopedPrinter.
#pragma once

#include <cstdint>
#include <string_view>

namespace ravlet {

// The status byte of a printer that is ready to print: not busy, selected, no error.
inline constexpr std::uint8_t kPrinterReady = 0x90;

class Printer {
 public:
  virtual ~Printer() = default;

  // The ready test: kPrinterReady when a job sent now would be printed, any other byte
  // when it would not (no printer, stopped, not accepting jobs).
  [[nodiscard]] virtual std::uint8_t Status() = 0;

  // Sends `job`, text lines each ended by CR LF, to the printer as one raw job, passed
  // on unchanged. False when the printer refused the job: nothing is printed then.
  [[nodiscard]] virtual bool PrintRaw(std::string_view job) = 0;
};

// The printer the door uses: the real one unless a ScopedPrinter is alive.
Printer& CurrentPrinter();

// Puts another printer in place for the lifetime of this object (tests).
class ScopedPrinter {
 public:
  explicit ScopedPrinter(Printer& replacement);
  ~ScopedPrinter();
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;

 private:
  Printer* previous_;
};

}  // namespace ravlet
