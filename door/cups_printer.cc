// The real printer through the CUPS library (see cups_printer.h).
//
// The library's header gives the types and constants; its functions are looked up in
// the library loaded at the first use, by name, with the header's own types.
#include "door/cups_printer.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <utility>
#include <string_view>

namespace ravlet {

struct CupsLibrary {
  void* Handle = nullptr;
  decltype(&::cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&::cupsFreeDests) FreeDests = nullptr;
  decltype(&::cupsGetOption) GetOption = nullptr;
  decltype(&::cupsCreateJob) CreateJob = nullptr;
  decltype(&::cupsStartDocument) StartDocument = nullptr;
  decltype(&::cupsWriteRequestData) WriteRequestData = nullptr;
  decltype(&::cupsFinishDocument) FinishDocument = nullptr;
  decltype(&::cupsCancelJob2) CancelJob2 = nullptr;

  ~CupsLibrary() {
    if (Handle != nullptr) dlclose(Handle);
  }
};

namespace {

// A printer port's status with the I/O error bit set: what a missing, stopped or
// refusing queue answers.
constexpr std::uint8_t kPrinterError = 0x08;

constexpr const char* kJobTitle = "Ravlet record";

// The IPP printer state "stopped".
constexpr std::string_view kStateStopped = "5";

// Looks up `name` in `handle` into `function`. False when it is missing.
template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

CupsPrinter::CupsPrinter(std::string library) : libraryName_(std::move(library)) {}

CupsPrinter::~CupsPrinter() = default;

const CupsLibrary* CupsPrinter::Load() {
  if (tried_) return library_.get();
  tried_ = true;
  auto lib = std::make_unique<CupsLibrary>();
  lib->Handle = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->Handle == nullptr) return nullptr;
  void* h = lib->Handle;
  const bool complete =
      Find(h, "cupsGetNamedDest", lib->GetNamedDest) && Find(h, "cupsFreeDests", lib->FreeDests) &&
      Find(h, "cupsGetOption", lib->GetOption) && Find(h, "cupsCreateJob", lib->CreateJob) &&
      Find(h, "cupsStartDocument", lib->StartDocument) &&
      Find(h, "cupsWriteRequestData", lib->WriteRequestData) &&
      Find(h, "cupsFinishDocument", lib->FinishDocument) &&
      Find(h, "cupsCancelJob2", lib->CancelJob2);
  if (complete) library_ = std::move(lib);
  return library_.get();
}

namespace {

// The default destination, freed by the library's own call; null when there is none (or
// no server answers).
struct DestDeleter {
  decltype(&::cupsFreeDests) Free;
  void operator()(cups_dest_t* dest) const { Free(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

DestPtr DefaultDest(const CupsLibrary& lib) {
  return DestPtr(lib.GetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr), DestDeleter{lib.FreeDests});
}

std::string_view Option(const CupsLibrary& lib, const cups_dest_t& dest, const char* name) {
  const char* value = lib.GetOption(name, dest.num_options, dest.options);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::uint8_t CupsPrinter::Status() {
  const CupsLibrary* lib = Load();
  if (lib == nullptr) return kPrinterError;
  DestPtr dest = DefaultDest(*lib);
  if (!dest) return kPrinterError;
  const bool stopped = Option(*lib, *dest, "printer-state") == kStateStopped;
  const bool accepting = Option(*lib, *dest, "printer-is-accepting-jobs") == "true";
  return !stopped && accepting ? kPrinterReady : kPrinterError;
}

bool CupsPrinter::PrintRaw(std::string_view job) {
  const CupsLibrary* lib = Load();
  if (lib == nullptr) return false;
  DestPtr dest = DefaultDest(*lib);
  if (!dest) return false;
  const char* queue = dest->name;
  const int id = lib->CreateJob(CUPS_HTTP_DEFAULT, queue, kJobTitle, 0, nullptr);
  if (id == 0) return false;
  bool printed = lib->StartDocument(CUPS_HTTP_DEFAULT, queue, id, kJobTitle, CUPS_FORMAT_RAW,
                                    1) == HTTP_STATUS_CONTINUE;
  if (printed) {
    const bool sent = job.empty() || lib->WriteRequestData(CUPS_HTTP_DEFAULT, job.data(),
                                                           job.size()) == HTTP_STATUS_CONTINUE;
    // A started document is finished whatever happened, which reads the server's
    // answer and leaves the connection in order.
    const bool finished = lib->FinishDocument(CUPS_HTTP_DEFAULT, queue) == IPP_STATUS_OK;
    printed = sent && finished;
  }
  // A job the server did not take whole is not left half printed.
  if (!printed) (void)lib->CancelJob2(CUPS_HTTP_DEFAULT, queue, id, 0);
  return printed;
}

CupsPrinter& SystemPrinter() {
  static CupsPrinter printer;
  return printer;
}

}  // namespace ravlet
