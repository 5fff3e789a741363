// Browse steps in the door itself, NetworkMode on: each step is the door's whole road
// (refresh of both headers, the fetch under the table lock, the text read under the memo
// lock, the screen update) and what the terminal is sent for it.
//
//   browse_bench --benchmark_counters_tabular=true
//
// "steps/s" is the rate; "bytes" is the largest update sent for one step, "mean_bytes"
// the mean, and "full_redraw" what a redraw of the same screen would send. The kit's own benchmark
// (screen_bytes_bench) keeps the figure for a browse step drawn without the door.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "door/browse.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "screenkit/ansi_renderer.h"
#include "screenkit/kit.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

constexpr int kRecords = 1000;
constexpr int kStepsPerBrowse = 200;

// Renders each Show with the real renderer and keeps the size of the last one; keys
// come from a list.
class MeasuringTerminal : public Terminal {
 public:
  explicit MeasuringTerminal(Charset charset) : renderer_(charset) {}
  void Show(const ScreenModel& screen) override { last_show = renderer_.Update(screen).size(); }
  void Bell() override {}
  bool KeyReady() override { return !keys.empty(); }
  std::optional<KeyCode> ReadKey() override {
    if (counting) {
      largest_step = std::max(largest_step, last_show);
      step_bytes += last_show;
      ++steps;
    }
    counting = true;  // the show before the first key is Browse's entry, not a step
    if (keys.empty()) return kKeyEsc;
    KeyCode key = keys.front();
    keys.pop_front();
    return key;
  }
  void Sleep(int) override {}
  CivilDate Today() override { return {2026, 12, 12}; }
  bool HasColor() override { return true; }
  [[noreturn]] void EndAfterHangUp() override { std::abort(); }

  size_t FullRedraw(const ScreenModel& screen) {
    return AnsiRenderer(renderer_.OutputCharset()).Redraw(screen).size();
  }

  std::deque<KeyCode> keys;
  size_t last_show = 0;
  size_t largest_step = 0;
  size_t step_bytes = 0;
  size_t steps = 0;
  bool counting = false;

 private:
  AnsiRenderer renderer_;
};

void BM_BrowseStep(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("ravlet-browse-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  LogWriterOptions options;
  options.Records = kRecords;
  options.DeletedEvery = 7;
  if (WriteLog(dir, options) != 0) {
    state.SkipWithError("cannot write the log");
    return;
  }
  MemoMaxLength = static_cast<int32_t>(kLogTextSize);
  // The door as it runs, drawing on its own screen ("Read" indicator included).
  Door door;
  door.Session.NetworkMode = true;
  door.DbfName = dir + "/R7vt.DBF";
  door.DbtName = dir + "/R7vt.DBT";
  door.DoorConfig.Title = "The Sysop's Shared Log Book";
  door.DoorConfig.FieldLabels = {"No.: ", "Date: ", "Caller: ", "From: ",
                                 "Data: ", "Voice: ", "Subject: ", "Note: "};
  door.Colors = ScreenColors{0x70, 0x07, 0x0F, 0x0E};
  door.HighlightAttributes = HighlightPair(door.Colors);

  MeasuringTerminal term(static_cast<Charset>(state.range(0)));
  UseTerminal(&term);
  if (door.Log.OpenLogFiles(door.DbfName, door.DbtName) != kOk) {
    state.SkipWithError("cannot open the log");
    UseTerminal(nullptr);
    return;
  }
  DrawMainScreen(door);
  Browser browser;
  size_t full = 0;
  bool down = true;
  for (auto _ : state) {
    // Steps to and fro over the same stretch, so every run browses the same records.
    for (int i = 0; i < kStepsPerBrowse; ++i) term.keys.push_back(down ? kKeyDown : kKeyUp);
    down = !down;
    term.counting = false;
    browser.Browse(door);
    full = std::max(full, term.FullRedraw(KitScreen()));
  }
  state.counters["steps/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kStepsPerBrowse), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(term.largest_step);
  state.counters["mean_bytes"] =
      static_cast<double>(term.step_bytes) / static_cast<double>(std::max<size_t>(term.steps, 1));
  state.counters["full_redraw"] = static_cast<double>(full);
  state.counters["ratio"] = static_cast<double>(term.largest_step) / static_cast<double>(full);
  (void)door.Log.CloseLogFiles();
  UseTerminal(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BrowseStep)->Arg(0)->Arg(1)->ArgName("cp437")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlet

BENCHMARK_MAIN();
