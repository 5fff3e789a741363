// Search: the main menu's S key. The user picks one of six record fields or the text
// area, types a text, and gets a list of up to 50 matching records, newest first, from
// which a record can be viewed, deleted, printed or picked for editing.
//
// What is searched and what matches is the log's search (storage/log_search.h); deleted
// records are never found. A scan runs from the newest record down to record 1, polling
// for keys between records: Esc stops it and lists the hits found so far. The screen:
//
//   row 21        "SEARCH FUNCTION" title, written over the divider
//   row 22        the choice line "<1> label ... <7> Txt: ", or the prompt of a choice
//   rows 4-22     the search list: frame with " SEARCH LIST ", column heads on row 5,
//                 the head line on row 6, the hits on rows 7-20 (columns 3-78), the
//                 help line on row 21
//
// A hit viewed with Enter shows the record on the main screen; the next key brings the
// list back with the same hits and the same hit highlighted, without a new scan. Any
// other way out of the list scans afresh the next time. A hit picked with Ctrl-Enter is
// handed to the record editor as what Search returns (record_editor.h). A Searcher
// keeps the hits and the texts typed while the door runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/log_record.h"
#include "storage/log_search.h"

namespace ravlet {

// The widest list line.
inline constexpr std::size_t kHitLineWidth = 76;

// The hits of the last scan, newest record first, and each one's line in the list.
struct HitList {
  std::array<SearchHit, kMaxSearchHits> Hits;
  std::array<std::string, kMaxSearchHits> Lines;
  int Count = 0;
};

// Texts of Search, exactly as shown.
inline constexpr std::string_view kNoRecordsToSearchMessage = "ERROR! There are no records to search";
inline constexpr std::string_view kNotYoursMessage =
    "SORRY! You can't alter another person's record";
inline constexpr std::string_view kNoMatchesMessage = "No matches were found!";
inline constexpr std::string_view kReturnToSearchPrompt = "Press any key to Return to Search.";

struct Door;
class LogBook;

class Searcher {
 public:
  // The S key. Returns the record picked for editing, with Session.SearchLamp still on
  // for the editor; or nothing, and Search has put the main screen back.
  std::optional<PickedRecord> Search(Door& door);

  // The scan of one list: examines the records of `log` from the record count down to 1
  // for `choice` (1-7) with SearchKey[choice - 1], collecting at most kMaxSearchHits hits
  // into Hits and setting CurrentHit to 1. Stops early on Esc typed during the scan
  // (other keys typed then are dropped). A record that cannot be fetched is no hit; its
  // failure is reported by the record operations and the scan goes on. The texts pass
  // through a buffer of the scan's own; the record in hand is left alone.
  void ScanForHits(LogBook& log, int choice);

  // The text typed for each choice (choice 1 at index 0). Emptied before each prompt;
  // the scan stores it back upper-cased.
  std::array<std::string, kSearchChoiceCount> SearchKey;
  // The hits of the last scan.
  HitList Hits;
  // The hit highlighted in the list, from 1: 1 after a new scan, kept while the hits
  // stay.
  int CurrentHit = 1;
  // Set when a hit was chosen for viewing: the next showing of the list skips the scan.
  bool KeepHits = false;

 private:
  bool FieldSearch(Door& door, int choice, std::optional<PickedRecord>& picked);
  void ShowList(Door& door, int choice);
  void PickHit(Door& door);
  void ExamineRecord(LogBook& log, int choice, std::int32_t record, std::string_view key,
                     std::span<char> text);
  void AddHit(std::int32_t record, std::string line, std::string listLine);

  // How the last list was left: a hit chosen with Enter (view) or with Ctrl-Enter (edit).
  bool viewFlag_ = false;
  bool editFlag_ = false;
};

// The list line of a hit: the field list's columns, or the text list's number and text
// line (in its own case), cut to kHitLineWidth.
std::string FieldListLine(const RecordFields& record);
std::string TextListLine(const RecordFields& record, std::string_view textLine);

}  // namespace ravlet
