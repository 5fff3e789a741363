// What the packer shows on the kit's screen: the title, the notice, the "Read"
// indicator, the dots, the success line and the error box.
#include "packer/pack_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "packer/pack_run.h"
#include "screenkit/kit.h"
#include "tests/support/scripted_kit.h"
#include "tests/packer/pack_fixture.h"

namespace ravlet::packtest {
namespace {

class PackScreenTest : public ::testing::Test {
 protected:
  ravlet::testing::ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
  ScratchDir dir_;
  KitPackScreen screen_;
};

TEST_F(PackScreenTest, ARunShowsProgressAndSuccess) {
  WriteTestLog(dir_.path(), {{false, "kept one", {}}, {true, "gone", {}}, {false, "kept two", {}}});
  EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen_).Result, PackResult::Packed);

  EXPECT_EQ(term_.Row(8).substr(0, 36), " RavletG (DBT) Memo Packer ver 1.09 ");
  EXPECT_EQ(term_.Row(9).substr(0, 28), "Memo packer in progress! ...");
  EXPECT_EQ(term_.Row(9).substr(28), std::string(80 - 28, ' '));  // three records, three dots
  EXPECT_EQ(term_.Row(10).substr(0, 39), "Success! All Data & Memo Fields Packed.");
  // "Read" shows the last kept record's new place.
  EXPECT_EQ(term_.Text(1, 71, 8), "Read   2");
  // The notice is blanked at the end, in its colours, and the cursor is back.
  EXPECT_EQ(term_.Text(5, 24, 31), std::string(31, ' '));
  EXPECT_EQ(term_.AttrAt(5, 24), 0x17);
  EXPECT_EQ(term_.AttrAt(5, 54), 0x17);
  EXPECT_EQ(CurrentCursorShape(), CursorShape::Normal);
  EXPECT_EQ(term_.Bells(), 0);
}

TEST_F(PackScreenTest, NoticeWhileThePassRuns) {
  WriteTestLog(dir_.path(), {{false, "kept", {}}, {false, "", std::string("     99999")}});
  EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen_).Result, PackResult::Packed);
  // The error box of the second record was shown while the notice was up.
  ASSERT_EQ(term_.Pauses().size(), 1u);
  const std::string& during = term_.Pauses()[0].screen;
  EXPECT_NE(during.find("  Files opened sucessfully!"), std::string::npos);
  EXPECT_NE(during.find("Read   2"), std::string::npos);
}

TEST_F(PackScreenTest, ErrorBoxForAMissingLog) {
  EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen_).Result, PackResult::Failed);

  EXPECT_EQ(term_.Text(13, 21, 22), " ERROR WITH DBF FILES ");
  EXPECT_EQ(term_.Text(15, 27, 12), " Error #  2.");
  EXPECT_EQ(term_.Text(17, 21, 21), "Problem Opening DBF's");
  for (int row : {13, 15, 17}) EXPECT_EQ(term_.AttrAt(row, 28), 112) << row;
  EXPECT_EQ(term_.Bells(), 1);
  EXPECT_EQ(term_.ElapsedMs(), 3000);
  EXPECT_EQ(term_.Row(10).find("Success"), std::string::npos);
  EXPECT_EQ(term_.AttrAt(5, 24), kDefaultAttr);  // no notice was shown, none is blanked
  EXPECT_EQ(CurrentCursorShape(), CursorShape::Normal);
}

TEST_F(PackScreenTest, DamagedMemoFieldBoxUsesTheGraveAccent) {
  WriteTestLog(dir_.path(), {{false, "", std::string("   12x    ")}});
  EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen_).Result, PackResult::Packed);
  EXPECT_EQ(term_.Text(15, 27, 12), " Error #515.");
  EXPECT_EQ(term_.Text(17, 21, 29), " - Can`t Get the Memo Field! ");
  EXPECT_EQ(term_.CharAt(17, 27), 0x60);
  EXPECT_EQ(term_.Row(10).substr(0, 39), "Success! All Data & Memo Fields Packed.");
}

}  // namespace
}  // namespace ravlet::packtest
