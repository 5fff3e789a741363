// Bytes the kit sends to the terminal for the door's typical updates, against a
// full redraw of the same screen:
//   - changing one field's text;
//   - typing one character in EditLine;
//   - typing one character in the text area editor (the door's window, rows 11-20);
//   - a browse step (the data and text areas replaced by the next record).
// The figures are the counters "bytes" (per update) and "full_redraw"; the timing
// is of the renderer's work for that update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "screenkit/ansi_renderer.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

// A terminal that renders each Show with the real renderer and keeps the byte
// counts; keys come from a list.
class MeasuringTerminal : public Terminal {
 public:
  explicit MeasuringTerminal(Charset charset) : renderer_(charset) {}
  void Show(const ScreenModel& screen) override {
    shows.push_back(renderer_.Update(screen).size());
  }
  void Bell() override {}
  bool KeyReady() override { return !keys.empty(); }
  std::optional<KeyCode> ReadKey() override {
    if (keys.empty()) return kKeyEsc;
    KeyCode k = keys.front();
    keys.pop_front();
    return k;
  }
  void Sleep(int) override {}
  CivilDate Today() override { return {2026, 12, 12}; }
  bool HasColor() override { return true; }
  [[noreturn]] void EndAfterHangUp() override { std::abort(); }

  size_t FullRedraw(const ScreenModel& screen) { return AnsiRenderer(renderer_.OutputCharset()).Redraw(screen).size(); }

  std::vector<size_t> shows;
  std::deque<KeyCode> keys;

 private:
  AnsiRenderer renderer_;
};

constexpr uint8_t kDim = 0x07, kBright = 0x0F, kBright2 = 0x0E, kReverse = 0x70;

// The door's main screen with one record shown.
void DrawMainScreen() {
  SetTextAttr(kDim);
  SetWindow(1, 1, 80, 24);
  ClearWindow();
  DrawFrame(1, 1, 80, 24, kDim, kReverse, " The Sysop's Shared Log Book ");
  PutText("\xC6" + std::string(32, '\xCD') + "< Text Area >" + std::string(33, '\xCD') + "\xB5",
          10, 1, kDim);
  PutText("\xC6" + std::string(78, '\xCD') + "\xB5", 21, 1, kDim);
  PutText("[ESC] exit   Add <   >  Search <   >  Browse <   >", 23, 11, kDim);
}

void ShowRecord(int n) {
  const std::string s = std::to_string(n);
  PutText(std::string(78, ' '), 3, 2, kDim);
  PutText("No.: ", 3, 5, kBright);
  PutText("0000" + s.substr(0, 1), 3, 10, kDim);
  PutText("Date: ", 3, 32, kBright);
  PutText("12/0" + s.substr(0, 1) + "/26", 3, 38, kDim);
  PutText("Caller: ", 5, 3, kBright);
  PutText(n % 2 ? "John Q. Public      " : "Mary Ann Smithers   ", 5, 11, kDim);
  PutText("From: ", 5, 37, kBright);
  PutText(n % 2 ? "Springfield, IL     " : "Portland, OR        ", 5, 43, kDim);
  PutText("Data: ", 6, 5, kBright);
  PutText(n % 2 ? "555-123-4567        " : "555-987-6543        ", 6, 11, kDim);
  PutText("Voice: ", 6, 38, kBright);
  PutText(n % 2 ? "555-222-3333        " : "555-444-5555        ", 6, 45, kDim);
  PutText("Subject: ", 7, 6, kBright);
  PutText(n % 2 ? "Modem trouble on node 2       " : "New file area for utilities   ",
          7, 15, kDim);
  PutText("Note: ", 9, 5, kBright);
  PutText(n % 2 ? "Call back after 6pm please" : "Uploaded three archives today", 9, 11,
          kDim);
  static const char* kLines[2][10] = {
      {"The modem on node 2 drops carrier after a few minutes.",
       "It happens mostly with 14400 callers; 2400 callers are fine.",
       "I swapped the cable already and the problem stays.", "", "Any ideas welcome.",
       "-- John", "", "", "", ""},
      {"I created a new file area for disk utilities and", "uploaded the first three archives.",
       "Please check the descriptions and tell me if anything", "is missing from the list.", "",
       "Thanks, Mary", "", "", "", ""}};
  for (int r = 0; r < 10; ++r) {
    std::string line = kLines[n % 2][r];
    line.resize(78, ' ');
    PutText(line, 11 + r, 2, kDim);
  }
}

void BM_ChangeOneField(benchmark::State& state) {
  MeasuringTerminal term(static_cast<Charset>(state.range(0)));
  UseTerminal(&term);
  DrawMainScreen();
  ShowRecord(1);
  UpdateScreen();
  const size_t full = term.FullRedraw(KitScreen());
  size_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    // The whole field changes: every character of the old and new value differs.
    PutText(i++ % 2 ? "John Q. Public      " : "Mary Ann Smithers   ", 5, 11, kDim);
    UpdateScreen();
    bytes = term.shows.back();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["full_redraw"] = static_cast<double>(full);
  UseTerminal(nullptr);
}
BENCHMARK(BM_ChangeOneField)->Arg(0)->Arg(1)->ArgName("cp437");

void BM_TypeOneCharacterInEditLine(benchmark::State& state) {
  MeasuringTerminal term(static_cast<Charset>(state.range(0)));
  UseTerminal(&term);
  DrawMainScreen();
  ShowRecord(1);
  size_t worst = 0, firstKey = 0;
  for (auto _ : state) {
    state.PauseTiming();
    term.shows.clear();
    for (char c : std::string("Modem trouble")) term.keys.push_back(KeyForChar(static_cast<uint8_t>(c)));
    term.keys.push_back(kKeyEnter);
    std::string text = "old subject";
    state.ResumeTiming();
    benchmark::DoNotOptimize(EditLine("Subject: ", 7, 6, 30, kBright, kDim, kDim, text));
    // The first show draws the field; each later one follows one typed character.
    // The first key also clears the old text.
    if (term.shows.size() > 1) firstKey = std::max(firstKey, term.shows[1]);
    for (size_t i = 2; i + 1 < term.shows.size(); ++i) worst = std::max(worst, term.shows[i]);
  }
  state.counters["bytes"] = static_cast<double>(worst);
  state.counters["first_key_bytes"] = static_cast<double>(firstKey);
  UseTerminal(nullptr);
}
BENCHMARK(BM_TypeOneCharacterInEditLine)->Arg(0)->Arg(1)->ArgName("cp437");

void BM_TypeOneCharacterInTextArea(benchmark::State& state) {
  MeasuringTerminal term(static_cast<Charset>(state.range(0)));
  UseTerminal(&term);
  DrawMainScreen();
  ShowRecord(1);
  std::vector<char> buffer(8192);
  size_t worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    term.shows.clear();
    std::fill(buffer.begin(), buffer.end(), ' ');  // a new entry's empty text
    for (char c : std::string("Modem trouble on node 2"))
      term.keys.push_back(KeyForChar(static_cast<uint8_t>(c)));
    term.keys.push_back(kKeyEsc);
    state.ResumeTiming();
    EditText(3, 11, 78, 20, kDim, kReverse, 76, 200, buffer);
    // The first show draws the empty text area; each later one follows one character.
    for (size_t i = 1; i < term.shows.size(); ++i) worst = std::max(worst, term.shows[i]);
  }
  state.counters["bytes"] = static_cast<double>(worst);
  UseTerminal(nullptr);
}
BENCHMARK(BM_TypeOneCharacterInTextArea)->Arg(0)->Arg(1)->ArgName("cp437");

void BM_BrowseStep(benchmark::State& state) {
  MeasuringTerminal term(static_cast<Charset>(state.range(0)));
  UseTerminal(&term);
  DrawMainScreen();
  ShowRecord(1);
  UpdateScreen();
  const size_t full = term.FullRedraw(KitScreen());
  size_t bytes = 0;
  int n = 2;
  for (auto _ : state) {
    ShowRecord(n++);
    UpdateScreen();
    bytes = std::max(bytes, term.shows.back());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["full_redraw"] = static_cast<double>(full);
  state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(full);
  UseTerminal(nullptr);
}
BENCHMARK(BM_BrowseStep)->Arg(0)->Arg(1)->ArgName("cp437");

}  // namespace
}  // namespace ravlet

BENCHMARK_MAIN();
