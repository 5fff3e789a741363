// The renderer against a real terminal emulator: whatever sequence of updates the
// model goes through, the emulated terminal shows exactly the model (glyphs,
// colours, cursor), in UTF-8 and in CP437 mode, and the same as a full redraw.
#include "screenkit/ansi_renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "base/cp437.h"
#include "tests/support/vterm_screen.h"

namespace ravlet {
namespace {

using testing::EmulatedScreen;

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Compares every cell of the emulated screen with the model; returns a
// description of the first difference, or "" when they agree.
std::string Difference(const EmulatedScreen& emu, const ScreenModel& model, Charset charset) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& want = model.At(row, col);
      EmulatedScreen::CellInfo got = emu.Cell(row, col);
      const uint8_t shown = charset == Charset::Utf8 ? want.Ch : ControlStandIn(want.Ch);
      char32_t wantCh = Cp437ToUnicode(shown);
      const int fg = kPcToAnsi[want.Attr & 7];
      const bool bright = want.Attr & 0x08;
      const int wantFg = charset == Charset::Utf8 && bright ? fg + 8 : fg;
      const bool wantBold = charset == Charset::Cp437 && bright;
      const int wantBg = kPcToAnsi[(want.Attr >> 4) & 7];
      const bool wantBlink = want.Attr & 0x80;
      if (got.ch != wantCh || got.fg != wantFg || got.bg != wantBg ||
          got.bold != wantBold || got.blink != wantBlink) {
        return "row " + std::to_string(row) + " col " + std::to_string(col) + ": byte " +
               std::to_string(want.Ch) + " attr " + std::to_string(want.Attr) + " shown as U+" +
               std::to_string(static_cast<uint32_t>(got.ch)) + " fg " + std::to_string(got.fg) +
               " bg " + std::to_string(got.bg) + " bold " + std::to_string(got.bold);
      }
    }
  }
  if (model.CursorForm == CursorShape::Hidden) {
    if (emu.CursorVisible()) return "cursor visible but hidden in the model";
  } else {
    if (!emu.CursorVisible()) return "cursor hidden but visible in the model";
    if (emu.CursorRow() != model.CursorRow || emu.CursorCol() != model.CursorCol)
      return "cursor at " + std::to_string(emu.CursorRow()) + "," +
             std::to_string(emu.CursorCol()) + " instead of " +
             std::to_string(model.CursorRow) + "," + std::to_string(model.CursorCol);
  }
  return "";
}

// What the terminal backend sends before the first update: autowrap off.
constexpr std::string_view kSetup = "\x1b[?7l";

// One random change of the model: texts of any bytes, fills, cursor moves and
// shapes, occasionally a change of a single cell (the common case of typing).
void RandomChange(ScreenModel& m, std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 5)) {
    case 0:
    case 1: {
      std::string text(static_cast<size_t>(pick(1, 90)), ' ');
      for (char& c : text) c = static_cast<char>(pick(0, 255));
      m.Put(pick(1, kScreenRows), pick(1, kScreenCols), text, static_cast<uint8_t>(pick(0, 255)));
      break;
    }
    case 2: {
      int top = pick(1, kScreenRows), left = pick(1, kScreenCols);
      m.Fill(ScreenRect{left, top, pick(left, kScreenCols), pick(top, kScreenRows)},
             static_cast<uint8_t>(pick(0, 255)));
      break;
    }
    case 3: {
      // Plain text in one of the few attributes a program really uses.
      static constexpr uint8_t kAttrs[] = {0x07, 0x0F, 0x70, 0x1F};
      std::string text(static_cast<size_t>(pick(1, 40)), 'a');
      for (char& c : text) c = static_cast<char>(pick(' ', '~'));
      m.Put(pick(1, kScreenRows), pick(1, kScreenCols), text, kAttrs[pick(0, 3)]);
      break;
    }
    case 4:
      m.At(pick(1, kScreenRows), pick(1, kScreenCols)) =
          Cell{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))};
      break;
    default:
      m.CursorRow = pick(1, kScreenRows);
      m.CursorCol = pick(1, kScreenCols);
      m.CursorForm = static_cast<CursorShape>(pick(0, 2));
      break;
  }
}

class RendererAgainstEmulator : public ::testing::TestWithParam<Charset> {};

TEST_P(RendererAgainstEmulator, EveryUpdateShowsTheModelAndEqualsAFullRedraw) {
  const Charset charset = GetParam();
  const bool cp437 = charset == Charset::Cp437;
  AnsiRenderer renderer(charset);
  EmulatedScreen incremental(kScreenRows, kScreenCols, cp437);
  incremental.Feed(kSetup);
  ScreenModel model;
  std::mt19937 rng(charset == Charset::Utf8 ? 1234 : 4321);
  for (int step = 0; step < 400; ++step) {
    const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < changes; ++i) RandomChange(model, rng);
    incremental.Feed(renderer.Update(model));
    ASSERT_EQ(Difference(incremental, model, charset), "") << "after step " << step;
  }
  AnsiRenderer fresh(charset);
  EmulatedScreen redrawn(kScreenRows, kScreenCols, cp437);
  redrawn.Feed(kSetup);
  redrawn.Feed(fresh.Redraw(model));
  EXPECT_EQ(Difference(redrawn, model, charset), "");
  EXPECT_EQ(redrawn.Screen(), incremental.Screen());
}

TEST_P(RendererAgainstEmulator, ContentBytesNeverActAsControls) {
  const Charset charset = GetParam();
  AnsiRenderer renderer(charset);
  EmulatedScreen emu(kScreenRows, kScreenCols, charset == Charset::Cp437);
  emu.Feed(kSetup);
  ScreenModel model;
  // A field holding an escape sequence, a bell, a line feed and a CSI byte.
  model.Put(5, 10, "\x1b[2J\x07\r\n\x9b" "31mX\x1b", 0x07);
  model.Put(25, 80, "Z", 0x07);  // the last cell must not scroll the screen
  model.Put(1, 1, "top", 0x07);
  emu.Feed(renderer.Update(model));
  EXPECT_EQ(Difference(emu, model, charset), "");
  EXPECT_EQ(emu.Bells(), 0);
}

TEST_P(RendererAgainstEmulator, UnchangedModelSendsNothing) {
  AnsiRenderer renderer(GetParam());
  ScreenModel model;
  model.Put(3, 3, "hello", 0x1F);
  renderer.Update(model);
  EXPECT_EQ(renderer.Update(model), "");
}

INSTANTIATE_TEST_SUITE_P(Charsets, RendererAgainstEmulator,
                         ::testing::Values(Charset::Utf8, Charset::Cp437),
                         [](const auto& info) {
                           return info.param == Charset::Utf8 ? std::string("Utf8")
                                                              : std::string("Cp437");
                         });

TEST(AnsiRenderer, TypingOneCharacterSendsOnlyThatCell) {
  AnsiRenderer renderer(Charset::Utf8);
  ScreenModel model;
  model.Put(5, 10, "Name: ", 0x0F);
  model.CursorRow = 5;
  model.CursorCol = 16;
  renderer.Update(model);
  model.Put(5, 16, "x", 0x07);
  model.CursorCol = 17;
  const std::string out = renderer.Update(model);
  EXPECT_NE(out.find('x'), std::string::npos);
  EXPECT_LE(out.size(), 32u) << out;
}

TEST(AnsiRenderer, KeptRowsKeepTheirAttributesOnTheUsersOwnColours) {
  ScreenModel model;
  model.Put(1, 1, " Ravlet \x1b\xcd ", 0x0F);  // bright: bold in the user's colours
  model.Put(2, 1, "plain", 0x07);              // normal: the user's colours as they are
  model.Put(3, 5, " end ", 0x70);              // reverse: kept, trailing blank included
  model.Put(4, 1, "red", 0x0C);
  model.Put(9, 1, "below the last row asked for", 0x07);
  struct Case {
    Charset charset;
    int lastRow;
    std::string text;
  } cases[] = {
      {Charset::Utf8, 8,
       "\x1b[0;1m Ravlet \u2190\u2550\x1b[0m\r\nplain\r\n    \x1b[0;30;47m end \x1b[0m\r\n"
       "\x1b[0;91mred\x1b[0m\r\n"},
      {Charset::Cp437, 8,
       "\x1b[0;1m Ravlet <\xcd\x1b[0m\r\nplain\r\n    \x1b[0;30;47m end \x1b[0m\r\n"
       "\x1b[0;1;31mred\x1b[0m\r\n"},
      {Charset::Utf8, 1, "\x1b[0;1m Ravlet \u2190\u2550\x1b[0m\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiRenderer(c.charset).KeptRows(model, c.lastRow), c.text)
        << "charset " << static_cast<int>(c.charset) << ", rows " << c.lastRow;
  }
  EXPECT_EQ(AnsiRenderer(Charset::Utf8).KeptRows(ScreenModel{}, 25), "");
}

}  // namespace
}  // namespace ravlet
