// The real printer through the CUPS library (see cups_printer.h).
#include "door/cups_printer.h"

#include <cups/cups.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace ravlet {
namespace {

// A printer port's status with the I/O error bit set: what a missing, stopped or
// refusing queue answers.
constexpr std::uint8_t kPrinterError = 0x08;

constexpr const char* kJobTitle = "Ravlet record";

// The IPP printer state "stopped".
constexpr std::string_view kStateStopped = "5";

struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// The default destination, or null when there is none (or no server answers).
DestPtr DefaultDest() { return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)); }

std::string_view Option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::uint8_t CupsPrinter::Status() {
  DestPtr dest = DefaultDest();
  if (!dest) return kPrinterError;
  const bool stopped = Option(*dest, "printer-state") == kStateStopped;
  const bool accepting = Option(*dest, "printer-is-accepting-jobs") == "true";
  return !stopped && accepting ? kPrinterReady : kPrinterError;
}

bool CupsPrinter::PrintRaw(std::string_view job) {
  DestPtr dest = DefaultDest();
  if (!dest) return false;
  const char* queue = dest->name;
  const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, kJobTitle, 0, nullptr);
  if (id == 0) return false;
  bool printed = cupsStartDocument(CUPS_HTTP_DEFAULT, queue, id, kJobTitle,
                                   CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE;
  if (printed) {
    const bool sent = job.empty() || cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.data(),
                                                          job.size()) == HTTP_STATUS_CONTINUE;
    // A started document is finished whatever happened, which reads the server's
    // answer and leaves the connection in order.
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) == IPP_STATUS_OK;
    printed = sent && finished;
  }
  // A job the server did not take whole is not left half printed.
  if (!printed) (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, id, 0);
  return printed;
}

CupsPrinter& SystemPrinter() {
  static CupsPrinter printer;
  return printer;
}

}  // namespace ravlet
