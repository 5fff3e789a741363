// The door on a pseudo-terminal, driven by keys (see door_pty_driver.h).
#include "tests/support/door_pty_driver.h"

#include <cctype>
#include <chrono>
#include <utility>

namespace ravlet::testing {
namespace {

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kEditorHint = "<CTRL><ENTER> for";
constexpr std::string_view kTextAreaHint = "to save or, <ESC> to transfer back";
constexpr std::string_view kBrowseHint = "<ENTER> to edit.";
constexpr std::string_view kCtrlY = "\x19";
constexpr int kHintRow = 22;

// The record number Browse shows on row 3, 0 when none.
int Shown(const PtySession& s) {
  const std::string row = s.Row(3);
  for (std::size_t i = 0; i + 5 <= row.size(); ++i) {
    if (row.find_first_not_of("0123456789", i) >= i + 5 &&
        (i == 0 || !std::isdigit(static_cast<unsigned char>(row[i - 1])))) {
      return std::stoi(row.substr(i, 5));
    }
  }
  return 0;
}

}  // namespace

std::string TypedEntry::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

DoorPtyDriver::DoorPtyDriver(std::string name, const PtySession::Options& options, int waitMs)
    : name_(std::move(name)), options_(options), waitMs_(waitMs) {}

DoorPtyDriver::~DoorPtyDriver() = default;

bool DoorPtyDriver::Fault(const std::string& what) {
  faults_.push_back(name_ + ": " + what + "\n" + (session_ ? session_->Screen() : ""));
  return false;
}

bool DoorPtyDriver::WaitRow(int row, std::string_view text, const std::string& fault) {
  return session_->WaitForRow(row, text, waitMs_) || Fault(fault);
}

std::size_t DoorPtyDriver::WaitOutput(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  for (;;) {
    const std::size_t found = session_->Output().find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return found;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
    session_->Drain(20);
  }
}

bool DoorPtyDriver::Start() {
  session_ = std::make_unique<PtySession>(options_);
  if (!session_->started()) return Fault("did not start: " + session_->error());
  return WaitRow(kHintRow, kHelpHint, "no main menu");
}

bool DoorPtyDriver::Add(std::string_view fieldKeys, TypedEntry entry) {
  if (!faults_.empty()) return false;
  PtySession& s = *session_;
  s.Send("a");
  if (!WaitRow(kHintRow, kEditorHint, "no editor")) return false;
  s.Send(fieldKeys);
  s.Send(PtySession::CtrlKey('p'));
  if (!WaitRow(kHintRow, kTextAreaHint, "no text area")) return false;
  std::string typed;
  for (std::size_t line = 0; line < entry.lines.size(); ++line) {
    typed += (line ? "\r" : "") + entry.lines[line];
  }
  s.Send(typed);
  s.Send(PtySession::kCtrlEnter);
  const std::size_t at = WaitOutput(" Added ***");
  if (at == std::string::npos) return Fault("entry " + std::to_string(entries_.size()) + " not added");
  const std::size_t start = s.Output().rfind("*** Post-It ", at);
  if (start == std::string::npos) return Fault("no number confirmed");
  entry.number = s.Output().substr(start + 12, at - start - 12);
  if (!WaitRow(kHintRow, kHelpHint, "no main menu after an add")) return false;
  entries_.push_back(std::move(entry));
  return true;
}

bool DoorPtyDriver::BrowseToTheEnd() {
  if (!faults_.empty()) return false;
  PtySession& s = *session_;
  s.Send("b");
  if (!WaitRow(kHintRow, kBrowseHint, "no Browse")) return false;
  const int last = entries_.empty() ? 0 : std::stoi(entries_.back().number);
  s.Send(PtySession::kEnd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  while (Shown(s) < last) {
    if (std::chrono::steady_clock::now() > deadline) return Fault("End did not reach " + std::to_string(last));
    s.Drain(20);
  }
  return true;
}

bool DoorPtyDriver::BrowseTo(int number) {
  PtySession& s = *session_;
  s.Send("b");
  if (!WaitRow(kHintRow, kBrowseHint, "no Browse")) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  int shown = 0;
  while ((shown = Shown(s)) != number) {
    if (std::chrono::steady_clock::now() > deadline) return Fault("cannot reach " + std::to_string(number));
    if (shown != 0) s.Send(shown > number ? PtySession::kUp : PtySession::kDown);
    while (Shown(s) == shown && std::chrono::steady_clock::now() < deadline) s.Drain(20);
  }
  s.Drain(20);
  return true;
}

bool DoorPtyDriver::Rewrite(std::size_t i, int cut, const std::vector<std::string>& front) {
  if (!faults_.empty()) return false;
  PtySession& s = *session_;
  TypedEntry& entry = entries_.at(i);
  if (!BrowseTo(std::stoi(entry.number))) return false;
  s.Send(PtySession::kEnter);
  if (!WaitRow(kHintRow, kEditorHint, "no editor for " + entry.number)) return false;
  s.Send(PtySession::CtrlKey('p'));
  if (!WaitRow(kHintRow, kTextAreaHint, "no text area")) return false;
  for (int n = 0; n < cut; ++n) s.Send(kCtrlY);
  entry.lines.erase(entry.lines.begin(), entry.lines.begin() + cut);
  if (!front.empty()) {
    // A new first line, typed into: typing in front of a full line would wrap it.
    std::string typed = std::string(PtySession::kEnter) + std::string(PtySession::kUp);
    for (std::size_t n = 0; n < front.size(); ++n) typed += (n ? "\r" : "") + front[n];
    s.Send(typed);
    entry.lines.insert(entry.lines.begin(), front.begin(), front.end());
  }
  // End first: a Ctrl-Enter right behind a CR would be read as part of that Enter.
  s.Send(PtySession::kEnd);
  s.Send(PtySession::kCtrlEnter);
  if (!s.WaitForText("Press <R> for Re-Write or <N> for New:", waitMs_)) return Fault("no R/N box");
  s.Send("r");
  if (WaitOutput("*** Post-It " + entry.number + " Revised ***") == std::string::npos) {
    return Fault("not revised");
  }
  return WaitRow(kHintRow, kHelpHint, "no main menu after a re-write");
}

bool DoorPtyDriver::Delete(std::size_t i) {
  if (!faults_.empty()) return false;
  PtySession& s = *session_;
  TypedEntry& entry = entries_.at(i);
  if (!BrowseTo(std::stoi(entry.number))) return false;
  s.Send("d");
  if (!s.WaitForText("Do you really want to DELETE the record?", waitMs_)) return Fault("no delete question");
  s.Send("y");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  while (s.screen().Contains("Do you really want to DELETE")) {
    if (std::chrono::steady_clock::now() > deadline) return Fault("delete question stays");
    s.Drain(20);
  }
  entry.deleted = true;
  s.Send(PtySession::kEsc);
  return WaitRow(kHintRow, kHelpHint, "no main menu after Browse");
}

bool DoorPtyDriver::End() {
  if (!faults_.empty()) return false;
  PtySession& s = *session_;
  s.Send(PtySession::kEsc);
  if (!s.WaitForExit(waitMs_)) return Fault("did not end");
  if (s.ExitCode() != 0) return Fault("exit code " + std::to_string(s.ExitCode().value_or(-1)));
  return true;
}

}  // namespace ravlet::testing
