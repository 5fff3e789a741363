// Helpers for the packer's tests: scratch directories, small logs built record by
// record, the reference pack that removes records in place one at a time, and a
// screen that records what the packer shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/pack_screen.h"
#include "os/file_io.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/scratch_dir.h"

namespace ravlet::packtest {

using ravlet::testing::Get16;
using ravlet::testing::Get32;
using ravlet::testing::ReadBytes;
using ravlet::testing::ScratchDir;
using ravlet::testing::WriteBytes;

// One record of a test log. Its text is appended to the memo file unless `memoField`
// gives MEMOFLD outright (to damage it).
struct TestRecord {
  bool deleted = false;
  std::string text;                      // without the 0x1A
  std::optional<std::string> memoField;  // taken as it is instead of the text's block
};

// Writes R7vt.DBF (the log's ten fields) and R7vt.DBT in `dir`.
void WriteTestLog(const std::string& dir, const std::vector<TestRecord>& records);

// A generated log of `count` records whose every third one is deleted, with texts of
// the generator's varied lengths.
void WriteGeneratedLog(const std::string& dir, int32_t count, uint32_t seed);

// Packs the log in `dir` as the packer did before it was made linear: each marked
// record removed in place with DbfRemoveRecord, each kept memo read with DbtReadMemo
// and appended to a new Temp.DBT with DbtAppendMemo, MEMOFLD rewritten with
// DbfWriteRecord, Temp.DBT renamed to R7vt.DBT, and the table cut after its counted
// records with one 0x1A there. A memo that cannot be had is stored empty. The
// packer's files must equal what this leaves, byte for byte.
void ReferencePack(const std::string& dir);

bool FileExists(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// The texts of the live records of the log in `dir` (no 0x1A; empty for a blank
// MEMOFLD), read through the engine; a failed read fails the test.
std::vector<std::string> LiveTexts(const std::string& dir);

// A file system whose syncs only count. The packer's tests run with it in place (real
// syncs only cost time there: a killed process loses nothing that reached the kernel);
// the order of the syncs has a test of its own, and the end-to-end runs use the real
// ones.
class CountingSyncs final : public ForwardingFileSystem {
 public:
  uint16_t SyncFile(const std::string&) override {
    ++files;
    return 0;
  }
  uint16_t SyncDirectory(const std::string&) override {
    ++directories;
    return 0;
  }
  int files = 0;
  int directories = 0;
};

// Empties `dir` of every file.
void EmptyDirectory(const std::string& dir);

// A PackScreen that keeps what it was asked to show.
class RecordingScreen final : public PackScreen {
 public:
  struct ErrorBox {
    uint16_t status;
    std::string message;
  };

  void NotEnoughMemory() override { ++memoryNotices; }
  void Title() override { ++titles; }
  void Opened() override { ++opened; }
  void InProgress() override { ++inProgress; }
  void RecordRead(int32_t n) override { reads.push_back(n); }
  void RecordDone() override { ++dots; }
  void ShowDbError(uint16_t status, std::string_view message) override;
  void Success() override { ++successes; }
  void Finish(bool) override { ++finishes; }
  // A stop is asked for once this many dots were shown (never when negative).
  bool StopRequested() override { return stopAfterDots >= 0 && dots >= stopAfterDots; }

  int stopAfterDots = -1;
  int memoryNotices = 0, titles = 0, opened = 0, inProgress = 0, dots = 0, successes = 0,
      finishes = 0;
  std::vector<int32_t> reads;
  std::vector<ErrorBox> errors;
};

}  // namespace ravlet::packtest
