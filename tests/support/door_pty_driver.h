// The door on a pseudo-terminal, driven by keys as a user types them, for tests that
// run several doors on one log at once (each driver on a thread of its own):
//
//   DoorPtyDriver door("node 1", options, 30000);
//   door.Start();
//   door.Add("Name\rTown", entry);   // keys typed into the fields, then entry.lines
//   door.Rewrite(0, 4, {});          // entry 0 loses its first four lines
//   door.End();
//   for (const std::string& fault : door.faults()) ADD_FAILURE() << fault;
//
// Every step returns false and records a fault (what was awaited and the screen) when
// the door does not answer as expected within the wait given; after a fault the later
// steps do nothing, so a script may run its steps without checking each.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_session.h"

namespace ravlet::testing {

// An entry as the test typed it, and so as the log should hold it.
struct TypedEntry {
  std::string number;                         // FN01 as the door confirmed it
  std::map<std::string, std::string> fields;  // field name to what was typed
  std::vector<std::string> lines;             // the lines of the text
  bool deleted = false;
  // The text as the log holds it: the lines joined by CR LF.
  std::string Text() const;
};

class DoorPtyDriver {
 public:
  DoorPtyDriver(std::string name, const PtySession::Options& options, int waitMs);
  ~DoorPtyDriver();

  // Starts the door and waits for its main screen.
  bool Start();
  // Adds an entry: `fieldKeys` typed into the editor's fields, then `entry.lines`
  // into the text area. The entry is kept with the number the door confirmed.
  bool Add(std::string_view fieldKeys, TypedEntry entry);
  // Browse, then End until the last entry added is shown; the door stays in Browse
  // (the steps below start Browse again, which keeps it there).
  bool BrowseToTheEnd();
  // Re-writes entry `i` (in the order added) from Browse: its first `cut` lines
  // deleted, then `front` put in front of its text.
  bool Rewrite(std::size_t i, int cut, const std::vector<std::string>& front);
  // Deletes entry `i` from Browse.
  bool Delete(std::size_t i);
  // Esc on the main screen; the door must end with exit code 0.
  bool End();

  const std::string& name() const { return name_; }
  const std::vector<TypedEntry>& entries() const { return entries_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  bool Fault(const std::string& what);
  bool WaitRow(int row, std::string_view text, const std::string& fault);
  // Waits until the output after what was found last holds `text`; returns where, or
  // npos.
  std::size_t WaitOutput(std::string_view text);
  // Browse from the main screen, then steps to entry `number`.
  bool BrowseTo(int number);

  std::string name_;
  PtySession::Options options_;
  int waitMs_;
  std::unique_ptr<PtySession> session_;
  std::vector<TypedEntry> entries_;
  std::vector<std::string> faults_;
  std::size_t seen_ = 0;
};

}  // namespace ravlet::testing
