// The filter list: built-ins from the bundle, the user's filters from Library, saving and
// deleting with the index bookkeeping, and a damaged user file kept aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {

using foundation::Value;
using namespace filtertest;
namespace fs = std::filesystem;

// Tests write the filter files into the temporary home first and call makeControl afterwards,
// because the control reads both lists while it is constructed. gtest builds a new fixture for
// each test, so no user file carries over.
class FilterList : public ::testing::Test {
 protected:
  // The test keeps its own hold on the texture factory, so it can look up afterwards which tables
  // were uploaded and on which thread.
  std::unique_ptr<KRenderParamControl> makeControl() { return std::make_unique<KRenderParamControl>(textures); }
  // Reads the file from disk and not through the control, so it shows what a save or delete really
  // wrote.
  Value readUserFile() {
    auto read = foundation::PropertyList::readFile(userFile(home));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.value();
  }
  std::string nameAt(const KRenderParamControl& control, int index) {
    return control.getFilterModeDictWithIndex(index).get(filterkey::kFilterName).asString();
  }

  testsupport::TempHome home;
  std::shared_ptr<CountingTextureFactory> textures = std::make_shared<CountingTextureFactory>();
};

TEST_F(FilterList, FirstLaunchHasTheBuiltInsOnlyAndNoUserFile) {
  writeFilters(home, builtIns());
  auto control = makeControl();
  EXPECT_EQ(control->filterCount(), 9);
  EXPECT_EQ(nameAt(*control, 0), "B0");
  EXPECT_EQ(nameAt(*control, 8), "B8");
  EXPECT_EQ(control->m_strPathForFilterMode(), userFile(home));
  // Loading alone must not create the file; the first save does that.
  EXPECT_FALSE(fs::exists(userFile(home)));
}

TEST_F(FilterList, IndexesOutsideTheListAnswerNull) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("U", 1)}));
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 10);
  // With ten filters the last valid index is 9, so 10 is the first one past the end.
  for (int index : {-1, 10, 11, -100}) EXPECT_TRUE(control->getFilterModeDictWithIndex(index).isNull()) << index;
  EXPECT_EQ(nameAt(*control, 9), "U");
}

TEST_F(FilterList, SavingAppendsAUserFilterFromFilterZeroAndTheLiveValues) {
  Value bundle = builtIns();
  // This Value shares its dictionary with entry 0 of the bundle, so the changes made through it
  // reach the list that is written below. With a deep copy, the later checks for 0.25, "above" and
  // 12 would fail.
  Value original = bundle.at(0);
  original.set(filterkey::kPreSaturation, 0.25);
  Value above = Value::dictionary();
  above.set(filterkey::kMaskValue, "above");
  original.set(filterkey::kMaskAboveName, above);
  original.set(filterkey::kMaskRed, 12);
  writeFilters(home, bundle);
  auto control = makeControl();

  // Every value differs from the others and from the neutral 0, so a value stored under the wrong
  // key shows up.
  control->m_fBri.store(0.2f);
  control->m_fPostSat.store(-0.5f);
  control->m_fCon.store(1.0f);
  control->m_fHue.store(-90.0f);
  control->updateMaskAtIndex(2);
  control->setM_dicGamma(markedCurve(77));
  // Cleared here so that finding it set after the save proves that the save raised it.
  control->m_bShouldUpdateGammaDic.store(false);
  control->saveCurrentFilter("Warm");

  ASSERT_EQ(control->filterCount(), 10);
  const Value saved = control->getFilterModeDictWithIndex(9);
  EXPECT_EQ(saved.get(filterkey::kFilterName).asString(), "Warm");
  // The live floats are saved as text with six decimals: 0.2f becomes "0.200000".
  EXPECT_EQ(saved.get(filterkey::kBrightness).asString(), "0.200000");
  EXPECT_EQ(saved.get(filterkey::kSaturation).asString(), "-0.500000");
  EXPECT_EQ(saved.get(filterkey::kContrast).asString(), "1.000000");
  EXPECT_EQ(saved.get(filterkey::kHue).asString(), "-90.000000");
  EXPECT_EQ(saved.get(filterkey::kPreviewThumb).asString(), "customise");
  EXPECT_EQ(saved.get(filterkey::kMaskBelowName).get(filterkey::kMaskValue).asString(), "multiply_2");
  EXPECT_EQ(saved.get(filterkey::kMaskBelowName).get(filterkey::kMaskType).intValue(), 1);
  EXPECT_EQ(markOf(saved.get(filterkey::kGamma)), 77);
  // Everything else comes from filter 0.
  EXPECT_EQ(saved.get(filterkey::kPreSaturation).doubleValue(), 0.25);
  EXPECT_EQ(saved.get(filterkey::kMaskAboveName).get(filterkey::kMaskValue).asString(), "above");
  EXPECT_EQ(saved.get(filterkey::kMaskRed).intValue(), 12);
  // Filter 0 itself is untouched.
  EXPECT_EQ(nameAt(*control, 0), "B0");
  // The built-in has no brightness key. Because Values share their dictionaries, a save that wrote
  // into filter 0 instead of a separate copy would leave one here.
  EXPECT_TRUE(control->getFilterModeDictWithIndex(0).get(filterkey::kBrightness).isNull());

  EXPECT_TRUE(control->m_bShouldUpdateGammaDic.load());
  const Value file = readUserFile();
  // The file holds the user's filters only, so list index 9 is entry 0 in the file.
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file.at(0), saved);
}

TEST_F(FilterList, SavingBeforeAnyCurveWasAppliedStoresTheIdentityCurve) {
  writeFilters(home, builtIns());
  auto control = makeControl();
  // No filter has been loaded yet, so there is no live curve; the save has to put the identity in
  // its place rather than a null.
  ASSERT_TRUE(control->m_dicGamma().isNull());
  control->saveCurrentFilter("Plain");
  const Value saved = control->getFilterModeDictWithIndex(9);
  EXPECT_TRUE(isIdentity(saved.get(filterkey::kGamma))) << saved.description();
  EXPECT_TRUE(isIdentity(readUserFile().at(0).get(filterkey::kGamma)));
}

TEST_F(FilterList, SavedFiltersComeBackAfterARestartInTheOrderSaved) {
  writeFilters(home, builtIns());
  {
    // The inner scope destroys the first control, so the second one can know the saved filters
    // only from the file.
    auto control = makeControl();
    control->saveCurrentFilter("First");
    control->saveCurrentFilter("");  // an empty name is accepted
  }
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 11);
  EXPECT_EQ(nameAt(*control, 9), "First");
  EXPECT_EQ(nameAt(*control, 10), "");
  EXPECT_EQ(readUserFile().size(), 2u);
}

TEST_F(FilterList, DeletingAUserFilterShiftsTheLaterOnesAndRewritesTheFile) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1), filter("B", 2)}));
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 11);
  // Index 9 is "A", the first user filter. Removing it moves "B" from 10 to 9, and from entry 1 to
  // entry 0 in the file.
  control->deleteFilterAtIndex(9);
  ASSERT_EQ(control->filterCount(), 10);
  EXPECT_EQ(nameAt(*control, 9), "B");
  const Value file = readUserFile();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file.at(0).get(filterkey::kFilterName).asString(), "B");
}

TEST_F(FilterList, DeletingAnythingButAUserFilterChangesNothing) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1)}));
  auto control = makeControl();
  const auto before = control->m_marrFilterModes();
  // 0, 3 and 8 are built-ins, 10 is one past the single user filter at 9, and -1 is below the
  // list.
  for (int index : {0, 3, 8, 10, -1}) control->deleteFilterAtIndex(index);
  EXPECT_EQ(control->m_marrFilterModes(), before);
  EXPECT_EQ(readUserFile().size(), 1u);
}

TEST_F(FilterList, ASnapshotOfTheListStaysAsItWasWhenTheListChanges) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1)}));
  auto control = makeControl();
  // The save makes eleven filters with "New" at 10, then the delete removes "A" and moves "New" to
  // 9. The snapshot still has ten with "A" at 9, so a change must build a new list and not edit
  // the one already handed out.
  const auto snapshot = control->m_marrFilterModes();
  control->saveCurrentFilter("New");
  control->deleteFilterAtIndex(9);
  EXPECT_EQ(snapshot->size(), 10u);
  EXPECT_EQ((*snapshot)[9].get(filterkey::kFilterName).asString(), "A");
  EXPECT_EQ(control->filterCount(), 10);
  EXPECT_EQ(nameAt(*control, 9), "New");
}

TEST_F(FilterList, SaveAndDeleteRunOnTheRenderQueueAndAreDoneWhenTheyReturn) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1), filter("B", 2)}));
  auto control = makeControl();
  foundation::DispatchQueue queue("Video Processing Queue");
  std::thread::id queueThread;
  // sync returns only after the block has run, so queueThread is set before it is compared with
  // anything.
  queue.sync([&] { queueThread = std::this_thread::get_id(); });
  control->setRenderQueue(&queue);

  // The loaded filter is the deleted one, so the filter that takes its place is loaded, there.
  queue.sync([&] { control->setM_iCurFilterIndex(9); });
  // Called from the test's thread, and the results are checked at once without waiting, so the
  // work on the queue must be finished when the call returns.
  control->deleteFilterAtIndex(9);
  EXPECT_EQ(control->filterCount(), 10);
  EXPECT_EQ(readUserFile().size(), 1u);
  ASSERT_FALSE(textures->tableThreads().empty());
  EXPECT_EQ(textures->tableThreads().back(), queueThread);
  // Mark 2 belongs to "B", which has moved into index 9, so its curve must have replaced that of
  // the deleted "A".
  EXPECT_EQ(markOf(textures->tableOf(control->m_texCurvCur1())), 2);

  const size_t before = textures->tableThreads().size();
  queue.sync([&] { control->setM_iCurFilterIndex(10); });  // the empty filter past the end
  control->saveCurrentFilter("C");
  EXPECT_EQ(control->filterCount(), 11);
  EXPECT_EQ(readUserFile().size(), 2u);
  // One upload for the switch to the empty index 10 would not be enough. The save puts "C" at that
  // index, and a further table must follow, again on the queue's thread.
  ASSERT_GT(textures->tableThreads().size(), before + 1);
  EXPECT_EQ(textures->tableThreads().back(), queueThread);
  queue.stop();
}

// A damaged user file is kept under a new name before anything can overwrite it.
struct DamagedFile {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* what;
  std::string bytes;
  // gtest finds this by argument-dependent lookup and prints the case's name instead of its raw
  // bytes.
  friend void PrintTo(const DamagedFile& f, std::ostream* os) { *os << f.what; }
};

// FilterList already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FilterListDamagedUserFile : public FilterList, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(FilterListDamagedUserFile, IsMovedAsideAndTheNextSaveWritesANewOne) {
  writeFilters(home, builtIns());
  home.writeFile("Library/simple_filter_params.plist", GetParam().bytes);
  {
    auto control = makeControl();
    EXPECT_EQ(control->filterCount(), 9);
    ASSERT_TRUE(control->movedAsidePath().has_value());
    EXPECT_EQ(*control->movedAsidePath(), userFile(home) + ".corrupt");
    control->saveCurrentFilter("After");
  }
  EXPECT_EQ(readUserFile().size(), 1u);
  auto kept = foundation::readFileContents(userFile(home) + ".corrupt");
  ASSERT_TRUE(kept.ok());
  // The bytes must be identical: the damaged file is kept as it was, not parsed and written again.
  EXPECT_EQ(kept.value(), GetParam().bytes);

  // A second damaged file does not replace the first one kept.
  home.writeFile("Library/simple_filter_params.plist", GetParam().bytes);
  auto control = makeControl();
  ASSERT_TRUE(control->movedAsidePath().has_value());
  EXPECT_EQ(*control->movedAsidePath(), userFile(home) + ".corrupt-2");
  EXPECT_TRUE(fs::exists(userFile(home) + ".corrupt"));
}

// The dictionary case is a well-formed property list with the wrong root, so being readable is not
// enough: the root must be an array. The empty case is a file of zero bytes, which counts as
// damaged and not as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterListDamagedUserFile,
    ::testing::Values(DamagedFile{"garbage", "this is not a property list"},
                      DamagedFile{"truncated",
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>00_fil"},
                      DamagedFile{"dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>"},
                      DamagedFile{"empty", ""}),
    [](const auto& param) { return std::string(param.param.what); });

TEST_F(FilterList, EntriesThatAreNoFiltersAreSkippedAndTheOriginalIsKept) {
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1), Value("stray"), filter("B", 2)}));
  // Read before the control exists, because constructing it moves the file aside.
  const auto original = foundation::readFileContents(userFile(home));
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 11);
  EXPECT_EQ(nameAt(*control, 9), "A");
  // "B" takes index 10 directly after "A"; the skipped entry leaves no gap in the list.
  EXPECT_EQ(nameAt(*control, 10), "B");
  ASSERT_TRUE(control->movedAsidePath().has_value());
  EXPECT_EQ(foundation::readFileContents(*control->movedAsidePath()).value(), original.value());
}

// Values far outside their ranges, or no numbers at all, come into the editor's ranges on load
// (non-finite ones to the neutral 0), each change logged with the filter, the key, the value read
// and the value used. The file itself is left as it is until the next save rewrites it.
TEST_F(FilterList, ValuesOutOfRangeAreBroughtIntoRangeOnLoadAndLogged) {
  Value bundle = builtIns();
  // A number stored as text is held to the range too: "720" comes out as 180.
  bundle.asArray()->at(3).set(filterkey::kHue, "720");
  writeFilters(home, bundle);
  home.writeFile("Library/simple_filter_params.plist", kWildUserFilters);
  // The capture must exist before the control, since the messages are logged while the control
  // loads.
  foundation::LogCapture log;
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 10);
  // Wild values do not make the file a damaged one, so it stays in its place.
  EXPECT_FALSE(control->movedAsidePath().has_value());

  // Infinities and nan become 0, while finite values go to the nearest limit: 1e+308 gives
  // contrast 1, and -1e+30 gives saturation -1.
  const struct {
    const char* key;
    double used;
    const char* line;
  } expected[] = {
      {filterkey::kPreSaturation, 0.0, "filter 9 \"Wild\": 05_pre_saturation_value -inf is out of range; 0 is used"},
      {filterkey::kBrightness, 0.0, "filter 9 \"Wild\": 09_brightness nan is out of range; 0 is used"},
      {filterkey::kContrast, 1.0, "filter 9 \"Wild\": 10_contrast 1e+308 is out of range; 1 is used"},
      {filterkey::kHue, 0.0, "filter 9 \"Wild\": 11_hue inf is out of range; 0 is used"},
      {filterkey::kSaturation, -1.0, "filter 9 \"Wild\": 12_saturation -1e+30 is out of range; -1 is used"},
  };
  const Value wild = control->getFilterModeDictWithIndex(9);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(wild.get(e.key).doubleValue(), e.used);
    EXPECT_TRUE(log.contains(e.line));
  }
  EXPECT_EQ(control->getFilterModeDictWithIndex(3).get(filterkey::kHue).doubleValue(), 180.0);
  EXPECT_TRUE(log.contains("filter 3 \"B3\": 11_hue 720 is out of range; 180 is used"));
  size_t changes = 0;
  for (const std::string& message : log.messages()) changes += message.find("is out of range") != std::string::npos;
  // Five changes come from "Wild" and one from the hue of "B3".
  EXPECT_EQ(changes, 6u) << "values in range are neither changed nor logged";

  // Loading the filter copies its values into the live ones, which must receive the limited
  // numbers.
  control->setM_iCurFilterIndex(9);
  EXPECT_EQ(control->m_fPreSat.load(), 0.0f);
  EXPECT_EQ(control->m_fBri.load(), 0.0f);
  EXPECT_EQ(control->m_fCon.load(), 1.0f);
  EXPECT_EQ(control->m_fHue.load(), 0.0f);
  EXPECT_EQ(control->m_fPostSat.load(), -1.0f);

  EXPECT_EQ(foundation::readFileContents(userFile(home)).value(), std::string(kWildUserFilters));
  control->saveCurrentFilter("Next");
  // A save writes the whole user list from memory, so "Wild" at entry 0 now has contrast 1 in the
  // file as well.
  EXPECT_EQ(readUserFile().at(0).get(filterkey::kContrast).doubleValue(), 1.0);
}

// However many filters the bundle holds, the user's filters start at index 9, so a save never
// copies a built-in into the user's file.
class FilterListBundleSize : public FilterList, public ::testing::WithParamInterface<int> {};

TEST_P(FilterListBundleSize, TheHeadOfTheListIsAlwaysNineFilters) {
  const int bundleSize = GetParam();
  Value bundle = Value::array();
  for (int i = 0; i < bundleSize; ++i) bundle.push(filter("B" + std::to_string(i), 10 + i));
  writeFilters(home, bundle, Value(Value::Array{filter("U", 1)}));
  auto control = makeControl();
  ASSERT_EQ(control->filterCount(), 10);
  EXPECT_EQ(nameAt(*control, 9), "U");
  // With a bundle smaller than nine, the remaining places must still hold dictionaries, not nulls.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(control->getFilterModeDictWithIndex(i).isDictionary()) << i;
  control->saveCurrentFilter("V");
  const Value file = readUserFile();
  // Only "U" and "V" may be in the file. If all twelve filters of the largest bundle stayed in the
  // list, "B9" would sit at index 9 and be saved as a user filter.
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file.at(0).get(filterkey::kFilterName).asString(), "U");
  EXPECT_EQ(file.at(1).get(filterkey::kFilterName).asString(), "V");
}

// No filters, too few, exactly nine and too many.
INSTANTIATE_TEST_SUITE_P(Cases, FilterListBundleSize, ::testing::Values(0, 2, 9, 12));

}  // namespace
