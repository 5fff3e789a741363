// A sort in bounded memory: values go in in any order and come back in order, with at
// most a fixed number of them in memory. Beyond that, each full batch is sorted and
// written as a run to a scratch file, and the runs are merged on the way back, a fixed
// number at a time (a merge pass into a second scratch file first while there are more).
//
// The values are written to the scratch files as they lie in memory: the files are this
// process's own, unlinked from the start, and read back by nothing else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ravlet {

// A file of this process only, in ScratchDirectory(), gone as soon as it is closed.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // TMPDIR, else /tmp.
  static std::string ScratchDirectory();

  // Makes the file. Returns 0 or the errno.
  int Create();
  // Write or read `size` bytes at `offset`. Return 0 or the errno (ENOSPC for a write
  // that makes no progress, EIO for a read past the end).
  int WriteAt(int64_t offset, const void* bytes, size_t size);
  int ReadAt(int64_t offset, void* bytes, size_t size);

 private:
  int fd_ = -1;
};

// Sorts values of type T (trivially copyable) by `Less`, a strict weak order. Values
// that compare equal come back in no particular order: make `Less` total where that
// matters.
template <typename T, typename Less>
class ExternalSorter {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Each run in a merge is read back through a buffer of this many values.
  static constexpr size_t kRunBuffer = 1024;

  // `inMemory` 0 keeps every value in memory (no scratch file); otherwise at most that
  // many are kept before a run is written, and `fanIn` runs (at least 2) are merged at
  // once.
  ExternalSorter(size_t inMemory, size_t fanIn, Less less = Less())
      : inMemory_(inMemory), fanIn_(std::max<size_t>(fanIn, 2)), less_(less) {
    if (inMemory_ > 0) values_.reserve(inMemory_);
  }

  // Returns 0 or the errno of a failed scratch file write.
  int Add(const T& value) {
    values_.push_back(value);
    if (values_.size() == inMemory_) return Spill();
    return 0;
  }

  // Hands every value added to `visit` in order, once. Returns 0 or an errno.
  template <typename Visit>
  int VisitInOrder(Visit visit) {
    if (runs_.empty()) {
      std::sort(values_.begin(), values_.end(), less_);
      for (const T& value : values_) visit(value);
      return 0;
    }
    int error = values_.empty() ? 0 : Spill();
    std::vector<T>().swap(values_);  // the run buffers take its place
    while (error == 0 && runs_.size() > fanIn_) error = MergePass();
    if (error != 0) return error;
    return Merge(*files_[current_], runs_, [&](const T& value) {
      visit(value);
      return 0;
    });
  }

 private:
  // A sorted run of values in a scratch file.
  struct Run {
    int64_t First;  // value
    int64_t Count;
  };

  // Reads a run back a buffer at a time.
  class RunReader {
   public:
    RunReader(ScratchFile& file, Run run)
        : file_(&file), next_(run.First), end_(run.First + run.Count) {}

    // The next value, or none at the end of the run; `error` gets the errno of a failed
    // read.
    std::optional<T> Next(int& error) {
      if (at_ == buffer_.size()) {
        const int64_t count = std::min<int64_t>(end_ - next_, kRunBuffer);
        if (count <= 0) return std::nullopt;
        buffer_.resize(static_cast<size_t>(count));
        error = file_->ReadAt(next_ * static_cast<int64_t>(sizeof(T)), buffer_.data(),
                              buffer_.size() * sizeof(T));
        if (error != 0) return std::nullopt;
        next_ += count;
        at_ = 0;
      }
      return buffer_[at_++];
    }

   private:
    ScratchFile* file_;
    int64_t next_;
    int64_t end_;
    std::vector<T> buffer_;
    size_t at_ = 0;
  };

  int Write(int which, const std::vector<T>& values) {
    const int error = files_[which]->WriteAt(end_[which] * static_cast<int64_t>(sizeof(T)),
                                             values.data(), values.size() * sizeof(T));
    end_[which] += static_cast<int64_t>(values.size());
    return error;
  }

  int Spill() {
    int error = Scratch(current_);
    if (error != 0) return error;
    std::sort(values_.begin(), values_.end(), less_);
    const int64_t start = end_[current_];
    error = Write(current_, values_);
    if (error != 0) return error;
    runs_.push_back(Run{start, static_cast<int64_t>(values_.size())});
    values_.clear();
    return 0;
  }

  int Scratch(int which) {
    if (files_[which]) return 0;
    files_[which] = std::make_unique<ScratchFile>();
    const int error = files_[which]->Create();
    if (error != 0) files_[which].reset();
    return error;
  }

  // Merges the runs fanIn_ at a time into runs of the other scratch file.
  int MergePass() {
    const int other = 1 - current_;
    int error = Scratch(other);
    if (error != 0) return error;
    end_[other] = 0;
    std::vector<Run> merged;
    std::vector<T> out;
    out.reserve(kRunBuffer);
    for (size_t from = 0; error == 0 && from < runs_.size(); from += fanIn_) {
      const std::vector<Run> group(
          runs_.begin() + static_cast<std::ptrdiff_t>(from),
          runs_.begin() + static_cast<std::ptrdiff_t>(std::min(from + fanIn_, runs_.size())));
      const int64_t start = end_[other];
      const auto flush = [&] {
        const int written = Write(other, out);
        out.clear();
        return written;
      };
      error = Merge(*files_[current_], group, [&](const T& value) {
        out.push_back(value);
        return out.size() == kRunBuffer ? flush() : 0;
      });
      if (error == 0 && !out.empty()) error = flush();
      merged.push_back(Run{start, end_[other] - start});
    }
    runs_ = std::move(merged);
    current_ = other;
    return error;
  }

  // Merges `runs` of `file` in order into `take`, which answers 0 or an errno.
  template <typename Take>
  int Merge(ScratchFile& file, const std::vector<Run>& runs, Take take) {
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (const Run& run : runs) readers.emplace_back(file, run);
    using Head = std::pair<T, size_t>;  // a run's next value, and the run
    const auto later = [this](const Head& a, const Head& b) { return less_(b.first, a.first); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    int error = 0;
    for (size_t i = 0; error == 0 && i < readers.size(); ++i) {
      if (auto value = readers[i].Next(error)) heads.emplace(*value, i);
    }
    while (error == 0 && !heads.empty()) {
      const auto [value, run] = heads.top();
      heads.pop();
      error = take(value);
      if (error != 0) break;
      if (auto next = readers[run].Next(error)) heads.emplace(*next, run);
    }
    return error;
  }

  const size_t inMemory_;
  const size_t fanIn_;
  Less less_;
  std::vector<T> values_;
  std::vector<Run> runs_;
  std::unique_ptr<ScratchFile> files_[2];
  int64_t end_[2] = {0, 0};  // values written to each file
  int current_ = 0;          // the file that holds runs_
};

}  // namespace ravlet
