// Fuzzes the memo file open, read, append and rewrite paths: the input is a whole
// memo file. Block texts are taken from the file's own header bytes and a few fixed
// ones, so that damaged next-free blocks and block numbers past the end are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"
#include "storage/dbt_memo.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ravlet;
  MemoryFileSystem fs;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fs.files["M.DBT"] = bytes;
  ScopedFileSystem scope(fs);
  DbtMemoPtr memo;
  if (DbtOpen("M.DBT", kShareNetwork, memo) != kOk) {
    if (memo) __builtin_trap();
    return 0;
  }
  std::vector<std::string> blocks = {"         1", "1", "          ", "         0", "2147483647",
                                     MemoBlockText(memo->NextFreeBlock), MemoBlockText(memo->NextFreeBlock - 1)};
  if (size >= 16) blocks.emplace_back(bytes.substr(6, 10));
  std::vector<char> buffer(static_cast<size_t>(MemoMaxLength));
  for (const auto& block : blocks) {
    std::fill(buffer.begin(), buffer.end(), '#');
    if (DbtReadMemo(memo.get(), buffer, block) == kOk &&
        std::find(buffer.begin(), buffer.end(), kTextEndMark) == buffer.end()) {
      __builtin_trap();  // a read text always ends inside the buffer
    }
  }
  (void)DbtLock(memo.get(), LockWait);
  std::vector<char> text(buffer.size(), 'a');
  std::string block;
  if (DbtAppendMemo(memo.get(), text, block) == kOk) {
    std::fill(buffer.begin(), buffer.end(), '#');
    if (DbtReadMemo(memo.get(), buffer, block) != kOk) __builtin_trap();
  }
  (void)DbtRewriteMemo(memo.get(), text, blocks.back());
  (void)DbtLock(memo.get(), Unlock);
  (void)DbtReopen(memo.get());
  (void)DbtClose(memo);
  return 0;
}
