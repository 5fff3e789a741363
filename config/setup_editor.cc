// ravsetup's dialogue (see setup_editor.h).
#include "config/setup_editor.h"

#include <array>

#include "screenkit/kit.h"
#include "screenkit/program_notices.h"

namespace ravlet {

namespace {

constexpr std::string_view kPressEsc = "Press <ESC> to continue.";
constexpr std::string_view kFieldPrompt = "=> ";
constexpr int kMessageRow = 25;

// Part I's texts, all in DIM: row, column, text.
struct PlacedText {
  int Row;
  int Col;
  std::string_view Text;
};
constexpr PlacedText kColorTexts[] = {
    {6, 1, "First part of Ravlet Config is the color setup."},
    {8, 1, "Press: F1/F2 for 'REVERSE'."},
    {9, 8, "F3/F4 for 'DIM'."},
    {10, 8, "F5/F6 for 'BRIGHT'."},
    {11, 8, "F7/F8 for 'BRIGHT2'."},
    {kMessageRow, 1, kPressEsc},
    {14, 53, "<rev> <dim> <br1> <br2>"},
};

// Where Part I shows the four values, and the blanks that clear them.
constexpr int kValuesRow = 15;
constexpr std::array<int, 4> kValueColumns = {54, 60, 66, 72};
constexpr int kValuesWidth = 21;

// Part II's fields: row and column of the prompt, and the longest value.
struct FieldPlace {
  int Row;
  int Col;
  int MaxLength;
};
constexpr std::array<FieldPlace, 4> kSettingFields = {{
    {8, 39, static_cast<int>(kTitleWidth)},
    {9, 39, static_cast<int>(kDataPathWidth)},
    {10, 27, static_cast<int>(kModeLettersWidth)},
    {11, 27, static_cast<int>(kDoorPathWidth)},
}};

// Part III: label k is edited at row 7 + k, column 22.
constexpr int kLabelPromptColumn = 22;
constexpr int kLoadedValueColumn = 3;

constexpr std::string_view kSaveQuestion = " DONE!  Save the changes? [N]";
constexpr int kSaveQuestionColumn = 3;
constexpr int kSaveQuestionBlanks = 33;

void ShowColorValues(const ScreenColors& colors) {
  const std::array<std::uint8_t, 4> values = {colors.Reverse, colors.Dim, colors.Bright,
                                              colors.Bright2};
  for (std::size_t i = 0; i < values.size(); ++i) {
    PutText(std::to_string(values[i]), kValuesRow, kValueColumns[i], colors.Dim);
  }
}

// Sets up the line editor the way ravsetup edits: the first key does not clear the
// field, blanks around the text stay, and Esc puts back the text the field had.
void UseSetupEditLineOptions() {
  EditLineOptions options;
  options.ClearAtFirstKey = false;
  options.TrimBlanks = false;
  options.EscapeRestores = true;
  SetEditLineOptions(options);
}

// The field after the one whose edit ended with `command`, among fields 1..last.
int NextField(int field, int last, int command) {
  switch (command) {
    case kCmdFieldUp: return field == 1 ? last : field - 1;
    case kCmdFieldDown: return field == last ? 1 : field + 1;
    case kCmdFieldHome: return 1;
    case kCmdFieldEnd: return last;
    default: return field == last ? 1 : field + 1;
  }
}

// The four values of the settings screen, in field order.
template <typename SomeConfig>
auto SettingValues(SomeConfig& config) {
  return std::array{&config.Title, &config.DataPath, &config.ModeLetters, &config.DoorPath};
}

}  // namespace

void ShowTestWindow(const ScreenColors& colors) {
  DrawFrame(50, 6, 80, 13, colors.Dim, colors.Reverse, " Test Window ");
  PutText("  Start: ", 7, 51, colors.Bright);
  PutText("01/92 ", 7, 60, colors.Dim);
  PutText(" Stop: ", 7, 66, colors.Bright);
  PutText("12/92  ", 7, 73, colors.Dim);
  // The memo divider in code page 437 box characters: C6h, seven CDh, the caption,
  // eight CDh, B5h (31 columns, the width of the frame).
  const std::string divider = "\xC6" + std::string(7, '\xCD') + "< MEMO FIELD >" +
                              std::string(8, '\xCD') + "\xB5";
  PutText(divider, 8, 50, colors.Dim);
  PutText(" A Highlighted BAR for PICKS ", 9, 51, colors.Reverse);
  PutText(" Normal text for most all of ", 10, 51, colors.Dim);
  PutText(" verbage made in the Ravlet. ", 11, 51, colors.Dim);
  PutText("  Special Instructions Also  ", 12, 51, colors.Bright2);
}

std::string EditColors(ScreenColors& colors) {
  MoveCursor(25, 25);
  for (const PlacedText& t : kColorTexts) PutText(t.Text, t.Row, t.Col, colors.Dim);
  ShowColorValues(colors);

  for (;;) {
    KeyCode key = ReadEditorKey();
    if (KeyChar(key) != 0) {
      if (KeyChar(key) == kCharEsc) break;
      continue;  // other ordinary keys change nothing
    }
    // Values are bytes: 255 + 1 wraps to 0 and 0 - 1 to 255.
    switch (KeyScan(key)) {
      case KeyScan(kKeyF1): ++colors.Reverse; break;
      case KeyScan(kKeyF2): --colors.Reverse; break;
      case KeyScan(kKeyF3): ++colors.Dim; break;
      case KeyScan(kKeyF4): --colors.Dim; break;
      case KeyScan(kKeyF5): ++colors.Bright; break;
      case KeyScan(kKeyF6): --colors.Bright; break;
      case KeyScan(kKeyF7): ++colors.Bright2; break;
      case KeyScan(kKeyF8): --colors.Bright2; break;
      default: break;
    }
    // Every extended key redraws the sample and the values; the texts above keep the
    // colour they were written in.
    ShowTestWindow(colors);
    PutText(std::string(kValuesWidth, ' '), kValuesRow, kValueColumns[0], colors.Dim);
    ShowColorValues(colors);
  }
  return EncodeColorLine(colors);
}

void EditSettings(const Config& loaded, Config& output, const ScreenColors& colors) {
  PutText("Part II has: title, datapath, parmeters, and doorpath.", 6, 1, colors.Dim);
  const auto loadedValues = SettingValues(loaded);
  for (std::size_t i = 0; i < loadedValues.size(); ++i) {
    PutText(*loadedValues[i], kSettingFields[i].Row, kLoadedValueColumn, colors.Bright);
  }

  const auto values = SettingValues(output);
  for (std::size_t i = 0; i < values.size(); ++i) *values[i] = *loadedValues[i];
  UseSetupEditLineOptions();
  PutText(kPressEsc, kMessageRow, 1, colors.Dim);

  const int last = static_cast<int>(values.size());
  for (int field = 1;;) {
    const FieldPlace& place = kSettingFields[field - 1];
    const int command = EditLine(kFieldPrompt, place.Row, place.Col, place.MaxLength,
                                 colors.Bright2, colors.Dim, colors.Dim, *values[field - 1]);
    if (command == kCmdEscape) return;
    field = NextField(field, last, command);
  }
}

bool EditLabels(const Config& loaded, Config& output, const ScreenColors& colors) {
  PutText("Part III has: the eight entry field labels.", 6, 1, colors.Dim);
  for (std::size_t k = 0; k < kFieldLabelCount; ++k) {
    PutText(loaded.FieldLabels[k], 8 + static_cast<int>(k), kLoadedValueColumn, colors.Bright);
  }
  output.FieldLabels = loaded.FieldLabels;
  UseSetupEditLineOptions();
  PutText(kPressEsc, kMessageRow, 1, colors.Dim);

  const int last = static_cast<int>(kFieldLabelCount);
  for (int field = 1;;) {
    const int command = EditLine(kFieldPrompt, 7 + field, kLabelPromptColumn,
                                 static_cast<int>(kFieldLabelWidths[field - 1]),
                                 colors.Bright2, colors.Dim, colors.Dim,
                                 output.FieldLabels[field - 1]);
    if (command != kCmdEscape) {
      field = NextField(field, last, command);
      continue;
    }
    PutText(std::string(kSaveQuestionBlanks, ' '), kMessageRow, 1, colors.Dim);
    char answer = 0;
    AskChar(kSaveQuestion, kMessageRow, kSaveQuestionColumn, colors.Bright2,
            std::string_view("YN\r\x1B", 4), answer);
    PutText("Press <ESC> to continue.       ", kMessageRow, 1, colors.Dim);
    if (answer == 'Y') return true;
    if (answer == 'N' || answer == kCharEnter) return false;
    // Esc: back to the label where Esc was pressed, with every edit in place.
  }
}

int RunSetup() {
  ClearWindow();
  // Keys for the line editor and Part I: the kit's ReadKey waits for a key without
  // using the processor.
  SetKeyReader({});
  BindEditKey(kCmdFieldUp, 1, kKeyUp, 0);
  BindEditKey(kCmdFieldDown, 1, kKeyDown, 0);
  BindEditKey(kCmdFieldHome, 1, kKeyHome, 0);
  BindEditKey(kCmdFieldEnd, 1, kKeyEnd, 0);

  Config loaded;
  ModeSwitches modes;
  const FileRead read = ReadConfig(loaded, modes, kSetupLineCapacity);
  if (ReportUnreadFile(read, kConfigNotFoundMessage, /*blankLine=*/false) != 0) return 0;
  ScreenColors colors =
      SetUpColors(modes.MonoColors, modes.ConfigColors, ScreenMode(), loaded.ConfiguredColors);

  ShowTestWindow(colors);
  std::string colorLine = EditColors(colors);
  Config output = loaded;
  ClearWindow();
  EditSettings(loaded, output, colors);
  ClearWindow();
  bool save = EditLabels(loaded, output, colors);
  if (save) {
    std::string name;
    const std::uint16_t status = WriteConfig(output, colorLine, name);
    if (status != 0) ExitOnFatalIoError(name, "writing", status);
  }
  ClearWindow();
  return 0;
}

}  // namespace ravlet
