// The live filter parameters: loading a filter into values with dirty flags, the curve texture
// cache (counted through a texture factory without GL), mask textures and their Library copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "platform/foundation/PropertyList.h"

namespace {

using foundation::Value;
using namespace filtertest;
namespace fs = std::filesystem;

// Loads filters from lists in a temporary home into a KRenderParamControl and checks the live
// values, dirty flags and textures that result. The built-ins take indices 0 to 8, so the first
// user filter is 9. A test that needs user filters writes them again before make() builds the
// control. Curves carry an integer mark that tells whose curve a texture holds, and the shared
// factory records table creations, image loads and live textures. Tests usually clear the flags or
// note a count first, then act, so that what they see can only come from that one step.
class ParamControl : public ::testing::Test {
 protected:
  void SetUp() override { writeFilters(home, builtIns()); }
  void make() { control = std::make_unique<KRenderParamControl>(textures); }
  // What a pass does with the flags: take each one, leaving them all clear.
  void consumeFlags() {
    // The old values are dropped. After this, a flag that reads true was raised by the step under
    // test and not by construction.
    for (auto* flag : flags()) flag->exchange(false);
  }
  // The pointers lead into the current control, so call this only after make() and do not keep the
  // result past control.reset(). A new dirty flag has to be added here to be covered by the tests
  // that check them all.
  std::vector<std::atomic<bool>*> flags() {
    return {&control->m_bPreSat, &control->m_bPostSat,     &control->m_bBri,     &control->m_bCon,
            &control->m_bHue,    &control->m_bTexCurvCur1, &control->m_btexMsk1, &control->m_bMsk1};
  }
  // Goes from the live texture name to the table the factory stored for it, then to that table's
  // mark. It therefore checks what would be drawn, not what m_dicGamma() says.
  int liveMark() { return markOf(textures->tableOf(control->m_texCurvCur1())); }

  // Members are destroyed in reverse order, so the control goes first, while the factory and the
  // home folder still exist.
  testsupport::TempHome home;
  std::shared_ptr<CountingTextureFactory> textures = std::make_shared<CountingTextureFactory>();
  std::unique_ptr<KRenderParamControl> control;
};

// Construction alone loads filter 0, with no call to setM_iCurFilterIndex(). Every flag starts
// raised, so the first pass takes all values.
TEST_F(ParamControl, StartsOnFilterZeroAndModeMinusOneWithFilterZeroLoaded) {
  make();
  EXPECT_EQ(control->m_iCurFilterIndex(), 0);
  EXPECT_EQ(control->m_iCurModeIndex(), -1);
  EXPECT_EQ(liveMark(), 10);
  EXPECT_TRUE(control->m_bShouldClearFilter0CurveTex.load());
  EXPECT_TRUE(control->m_strCurMaskBelow().empty());
  for (auto* flag : flags()) EXPECT_TRUE(flag->load());
}

// Values given as numbers or as decimal strings read alike; a missing key reads 0.
struct StoredValue {
  const char* what;
  // A null value stands for a missing key: the test then leaves the key out of the filter instead
  // of storing a null.
  Value stored;
  float expected;
  friend void PrintTo(const StoredValue& v, std::ostream* os) { *os << v.what; }
};

class ParamControlValues : public ParamControl, public ::testing::WithParamInterface<StoredValue> {};

// The same stored value goes under all five keys, so each case has to lie inside the range of
// every one of them, or clamping would hide how it was read.
TEST_P(ParamControlValues, ReadAlikeIntoEveryLiveValue) {
  const struct {
    const char* key;
    // A pointer to member lets one table pair each key with the atomic it fills; it is applied to
    // the control with .* below.
    std::atomic<float> KRenderParamControl::*value;
  } keys[] = {{filterkey::kPreSaturation, &KRenderParamControl::m_fPreSat},
              {filterkey::kSaturation, &KRenderParamControl::m_fPostSat},
              {filterkey::kBrightness, &KRenderParamControl::m_fBri},
              {filterkey::kContrast, &KRenderParamControl::m_fCon},
              {filterkey::kHue, &KRenderParamControl::m_fHue}};
  Value user = filter("U", 1);
  for (const auto& k : keys)
    if (!GetParam().stored.isNull()) user.set(k.key, GetParam().stored);
  writeFilters(home, builtIns(), Value(Value::Array{user}));
  make();
  // Index 9 is the first place after the nine built-ins, where the single user filter lands.
  control->setM_iCurFilterIndex(9);
  for (const auto& k : keys) EXPECT_FLOAT_EQ(((*control).*(k.value)).load(), GetParam().expected) << k.key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamControlValues,
    ::testing::Values(StoredValue{"real", Value(0.5), 0.5f}, StoredValue{"string", Value("0.5"), 0.5f},
                      StoredValue{"integer", Value(1), 1.0f}, StoredValue{"signedText", Value(" -0.25"), -0.25f},
                      StoredValue{"textWithTail", Value("0.75abc"), 0.75f}, StoredValue{"garbage", Value("abc"), 0.0f},
                      StoredValue{"missing", Value(), 0.0f}),
    [](const auto& param) { return std::string(param.param.what); });

// Each value stays within the range the editor offers for it; one filter per case, each setting
// one value.
TEST_F(ParamControl, EachValueIsKeptWithinTheEditorsRange) {
  // The expected values show hue kept within -180 to 180 and the others within -1 to 1: a contrast
  // of 1.5 gives 1, and "2abc" reads as 2 and then gives 1. The text "-1e400" is too large for a
  // double and is expected as 0, not as the lower end of the range.
  const struct {
    const char* key;
    std::atomic<float> KRenderParamControl::*value;
    Value stored;
    float expected;
  } cases[] = {
      {filterkey::kContrast, &KRenderParamControl::m_fCon, Value(1.5), 1.0f},
      {filterkey::kContrast, &KRenderParamControl::m_fCon, Value(-3), -1.0f},
      {filterkey::kContrast, &KRenderParamControl::m_fCon, Value("0.75"), 0.75f},
      {filterkey::kSaturation, &KRenderParamControl::m_fPostSat, Value(-1e30), -1.0f},
      {filterkey::kSaturation, &KRenderParamControl::m_fPostSat, Value(1.0), 1.0f},
      {filterkey::kPreSaturation, &KRenderParamControl::m_fPreSat, Value(1e308), 1.0f},
      {filterkey::kPreSaturation, &KRenderParamControl::m_fPreSat, Value("-1e400"), 0.0f},
      {filterkey::kBrightness, &KRenderParamControl::m_fBri, Value(-1), -1.0f},
      {filterkey::kBrightness, &KRenderParamControl::m_fBri, Value("2abc"), 1.0f},
      {filterkey::kHue, &KRenderParamControl::m_fHue, Value(-200), -180.0f},
      {filterkey::kHue, &KRenderParamControl::m_fHue, Value(179.5), 179.5f},
      {filterkey::kHue, &KRenderParamControl::m_fHue, Value(1e300), 180.0f},
  };
  Value user = Value::array();
  for (const auto& c : cases) {
    // The array size at this moment gives the names U0, U1 and so on, so case i is found at index
    // 9 + i.
    Value f = filter("U" + std::to_string(user.size()), 1);
    f.set(c.key, c.stored);
    user.push(f);
  }
  writeFilters(home, builtIns(), user);
  make();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].key) + " " + cases[i].stored.description());
    // The index differs from the current one on every turn, so each call really loads a filter.
    control->setM_iCurFilterIndex(9 + static_cast<int>(i));
    // Exact comparison works because the limits and the values in between, such as 0.75 and 179.5,
    // have exact float forms.
    EXPECT_EQ(((*control).*(cases[i].value)).load(), cases[i].expected);
  }
}

// For example 51 / 255 = 0.2. The 127.9 is cut down to 127, which gives about 0.498; rounding to
// 128 would give about 0.502 and fail.
TEST_F(ParamControl, MaskColourIsTheIntegerValuesOver255WithOpaqueAlpha) {
  Value user = filter("U", 1);
  user.set(filterkey::kMaskRed, "51");
  user.set(filterkey::kMaskGreen, 255);
  user.set(filterkey::kMaskBlue, 127.9);  // the integer value: 127
  writeFilters(home, builtIns(), Value(Value::Array{user, filter("NoColour", 2)}));
  make();
  consumeFlags();
  control->setM_iCurFilterIndex(9);
  // The getter is static and the pointer is kept across the next load, so the colour must be
  // rewritten in place for the later checks to see it.
  const float* colour = KRenderParamControl::getM_shMsk1();
  EXPECT_FLOAT_EQ(colour[0], 0.2f);
  EXPECT_FLOAT_EQ(colour[1], 1.0f);
  EXPECT_FLOAT_EQ(colour[2], 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
  EXPECT_TRUE(control->m_bMsk1.load());
  control->setM_iCurFilterIndex(10);
  // Red falls from 0.2 to 0 because missing colour keys read as 0; nothing of the previous
  // filter's colour may remain.
  EXPECT_FLOAT_EQ(colour[0], 0.0f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

TEST_F(ParamControl, LoadingAFilterSetsEveryFlagButLeavesTheMaskTexture) {
  make();
  control->updateMaskAtIndex(1);
  const GLuint mask = control->m_texMsk1();
  consumeFlags();
  control->setM_iCurFilterIndex(4);
  for (auto* flag : flags()) EXPECT_TRUE(flag->load());
  // The mask's own flag is raised along with the others, yet the texture stays the same: the mask
  // is chosen separately from the filter.
  EXPECT_EQ(control->m_texMsk1(), mask);
  EXPECT_EQ(control->m_iCurFilterIndex(), 4);
  EXPECT_EQ(liveMark(), 14);
}

TEST_F(ParamControl, TheCurrentIndexAgainChangesNothingNotEvenTheFlags) {
  make();
  control->setM_iCurFilterIndex(3);
  consumeFlags();
  // The value 0.7 acts as a marker. A reload would overwrite it with the filter's stored
  // brightness.
  control->m_fBri.store(0.7f);  // an editor change since
  const size_t made = textures->tableCreations();
  control->setM_iCurFilterIndex(3);
  for (auto* flag : flags()) EXPECT_FALSE(flag->load());
  EXPECT_FLOAT_EQ(control->m_fBri.load(), 0.7f);
  EXPECT_EQ(textures->tableCreations(), made);
}

TEST_F(ParamControl, AFilterSeenBeforeReusesItsCurveTexture) {
  make();
  control->setM_iCurFilterIndex(2);
  const GLuint two = control->m_texCurvCur1();
  control->setM_iCurFilterIndex(5);
  // The count is taken after filter 5 has its texture, so only the return to filter 2 is measured.
  const size_t made = textures->tableCreations();
  control->setM_iCurFilterIndex(2);
  EXPECT_EQ(textures->tableCreations(), made);
  EXPECT_EQ(control->m_texCurvCur1(), two);
  // The cache key is the filter's name, an underscore and its index: "B2" at index 2 gives "B2_2".
  EXPECT_EQ(control->m_mdicTexLt().at("B2_2"), two);
}

TEST_F(ParamControl, AnEditedCurveStaysWithItsFilterAcrossSwitches) {
  make();
  control->setM_iCurFilterIndex(4);
  const GLuint own = control->m_texCurvCur1();
  control->m_bShouldUpdateGammaDic.store(true);
  // Setting a curve replaces the texture of the loaded filter: the old one is deleted, the update
  // request is cleared and the curve flag is raised for the next pass.
  control->setM_dicGamma(markedCurve(99));
  EXPECT_FALSE(control->m_bShouldUpdateGammaDic.load());
  EXPECT_TRUE(control->m_bTexCurvCur1.load());
  EXPECT_FALSE(textures->isLive(own));
  EXPECT_EQ(markOf(control->m_dicGamma()), 99);
  control->setM_iCurFilterIndex(5);
  control->setM_iCurFilterIndex(4);
  // Filter 4 began with mark 14. Seeing 99 after the detour shows that the edited texture took
  // over its cache entry.
  EXPECT_EQ(liveMark(), 99);
}

TEST_F(ParamControl, TheFilterZeroClearRebuildsItsCurveOnceAtTheNextLoad) {
  make();
  control->setM_dicGamma(markedCurve(99));  // an editing session on filter 0
  // Filter 0 has to be left first, since choosing the current index again loads nothing.
  control->setM_iCurFilterIndex(1);
  control->m_bShouldClearFilter0CurveTex.store(true);
  control->setM_iCurFilterIndex(0);
  // Mark 10 is the filter's stored curve, so the edited 99 was thrown away and not taken from the
  // cache.
  EXPECT_EQ(liveMark(), 10);
  EXPECT_FALSE(control->m_bShouldClearFilter0CurveTex.load());
  const GLuint rebuilt = control->m_texCurvCur1();
  control->setM_iCurFilterIndex(1);
  // The second round shows that the request is spent: filter 0 now comes from the cache again.
  const size_t made = textures->tableCreations();
  control->setM_iCurFilterIndex(0);
  EXPECT_EQ(textures->tableCreations(), made);
  EXPECT_EQ(control->m_texCurvCur1(), rebuilt);
}

// Texture 0 samples as black: a filter without a curve must draw with the identity instead.
TEST_F(ParamControl, AFilterWithoutACurveGetsTheIdentityTextureNeverZero) {
  Value noCurve = filter("NoCurve", -1);
  Value notATable = filter("NotATable", -1);
  // The curve key is present here but holds text, which must lead to the same fallback as a
  // missing key.
  notATable.set(filterkey::kGamma, "0,1,2");
  writeFilters(home, builtIns(), Value(Value::Array{noCurve, notATable}));
  make();
  for (int index : {9, 10, 11, -1}) {  // 11 and -1: the empty filter outside the list
    control->setM_iCurFilterIndex(index);
    ASSERT_NE(control->m_texCurvCur1(), 0u) << index;
    EXPECT_TRUE(isIdentity(textures->tableOf(control->m_texCurvCur1()))) << index;
  }
}

TEST_F(ParamControl, ClearingTheLoadedFiltersCurveGivesItANewOneAtOnce) {
  make();
  control->setM_iCurFilterIndex(3);
  const GLuint before = control->m_texCurvCur1();
  // Lowered by hand, so that the check below proves clearTexsAtIndex() raised it.
  control->m_bTexCurvCur1.store(false);
  control->clearTexsAtIndex(3);
  // The live name must never be a deleted texture, so the replacement is made within the same
  // call, from the filter's own curve with mark 13.
  EXPECT_FALSE(textures->isLive(before));
  EXPECT_TRUE(textures->isLive(control->m_texCurvCur1()));
  EXPECT_EQ(liveMark(), 13);
  EXPECT_TRUE(control->m_bTexCurvCur1.load());
  control->clearTexsAtIndex(7);  // never loaded: nothing to drop
}

// After a deletion every later filter has moved down one place, and its cache key with it. Each
// must draw its own curve, and no texture may be left behind.
TEST_F(ParamControl, DeletingAFilterLeavesNoFilterDrawingAnothersCurve) {
  // Two filters share the name B on purpose. They sit at 10 and 11, so once A is deleted the
  // second B takes over the key B_10, under which the first B's texture was cached.
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1), filter("B", 2), filter("B", 3)}));
  make();
  // Visiting 9, 10 and 11 fills the cache. Ending on 0 keeps the loaded filter out of the
  // deletion.
  for (int index : {9, 10, 11, 0}) control->setM_iCurFilterIndex(index);
  ASSERT_NE(control->m_mdicTexLt().at("B_10"), control->m_mdicTexLt().at("B_11"));
  const GLuint former10 = control->m_mdicTexLt().at("B_10");

  control->deleteFilterAtIndex(9);
  // The first B still exists, now at index 9, but its texture under the old key has to go, or the
  // second B would pick it up.
  EXPECT_FALSE(textures->isLive(former10));
  control->setM_iCurFilterIndex(9);
  EXPECT_EQ(liveMark(), 2);
  control->setM_iCurFilterIndex(10);  // the former 11, now under the key B_10
  EXPECT_EQ(liveMark(), 3);

  // Nothing alive but what the caches hold, and destruction deletes all of it.
  std::set<GLuint> cached;
  for (const auto& [key, texture] : control->m_mdicTexLt()) cached.insert(texture);
  // Set equality checks both directions: a live texture outside the cache would be a leak, and a
  // cached one that is not live would be a dangling name.
  EXPECT_EQ(textures->live(), cached);
  control.reset();
  EXPECT_TRUE(textures->live().empty());
}

struct DeletionCase {
  int current;          // the loaded filter before the deletion of index 10
  int expectedCurrent;  // after it
  int expectedMark;     // the curve then live
  friend void PrintTo(const DeletionCase& c, std::ostream* os) { *os << "current " << c.current; }
};

class ParamControlDeletion : public ParamControl, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(ParamControlDeletion, TheLoadedFilterKeepsItsPlace) {
  // The list becomes A at 9, B at 10 and C at 11. Deleting 10 moves C, with mark 3, to index 10,
  // so starting from 10 or from 11 ends on C.
  writeFilters(home, builtIns(), Value(Value::Array{filter("A", 1), filter("B", 2), filter("C", 3)}));
  make();
  control->setM_iCurFilterIndex(GetParam().current);
  control->deleteFilterAtIndex(10);
  EXPECT_EQ(control->m_iCurFilterIndex(), GetParam().expectedCurrent);
  EXPECT_EQ(liveMark(), GetParam().expectedMark);
  EXPECT_TRUE(textures->isLive(control->m_texCurvCur1()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamControlDeletion,
                         ::testing::Values(DeletionCase{9, 9, 1},     // before: untouched
                                           DeletionCase{10, 10, 3},   // the deleted one: its successor
                                           DeletionCase{11, 10, 3},   // after: moved down with its filter
                                           DeletionCase{4, 4, 14}));  // a built-in: untouched

TEST_F(ParamControl, SavingDropsACurveCachedAtTheNewIndexForTheEmptyFilter) {
  make();
  control->setM_iCurFilterIndex(9);  // past the end: the empty filter, cached under "_9"
  // This leaves a texture with mark 55 under "_9", made of the empty name and index 9.
  control->setM_dicGamma(markedCurve(55));
  control->setM_iCurFilterIndex(0);
  control->setM_dicGamma(markedCurve(66));
  // The new filter is appended at index 9 with an empty name. Unless saving drops the old entry,
  // loading index 9 would find mark 55 instead of 66.
  control->saveCurrentFilter("");  // its curve key is "_9" too
  control->setM_iCurFilterIndex(9);
  EXPECT_EQ(liveMark(), 66);  // its own saved curve, not the stale texture of the empty filter
}

TEST_F(ParamControl, DestructionDeletesEveryTextureOnce) {
  home.writeFile("bundle/multiply_default.png", "not really a picture");
  make();
  for (int index : {1, 2, 3}) control->setM_iCurFilterIndex(index);
  // Replaces filter 3's texture, so destruction is also checked after an edit.
  control->setM_dicGamma(markedCurve(5));
  for (int row : {1, 2, 0}) control->updateMaskAtIndex(row);
  // Makes sure there is something to delete; otherwise the last check would pass without proving
  // anything.
  ASSERT_FALSE(textures->live().empty());
  control.reset();
  EXPECT_TRUE(textures->live().empty());
}

TEST(ParamControlMasks, RowsNameTheirImage) {
  // Rows outside 1 to 6 fall back to the default image, including the negative one. The function
  // is static, so no control is needed.
  const struct {
    int row;
    const char* image;
  } cases[] = {{1, "multiply_1"},       {3, "multiply_3"},       {6, "multiply_6"},
               {0, "multiply_default"}, {7, "multiply_default"}, {-1, "multiply_default"}};
  for (const auto& c : cases) EXPECT_EQ(KRenderParamControl::maskImageName(c.row), c.image) << c.row;
}

// Each mask image is copied into Library once and its texture cached by name.
TEST_F(ParamControl, AMaskIsCopiedToLibraryLoadedOnceAndChosenAgainForNothing) {
  home.writeFile("bundle/multiply_3.png", "three");
  home.writeFile("bundle/multiply_default.png", "default");
  make();
  // Construction leaves this flag raised, so it is lowered to show that choosing a mask raises it.
  control->m_btexMsk1.store(false);
  control->updateMaskAtIndex(3);
  EXPECT_EQ(control->m_strCurMaskBelow(), "multiply_3");
  EXPECT_EQ(foundation::readFileContents(home.file("Library/multiply_3.png")).value(), "three");
  ASSERT_EQ(textures->imagePaths().size(), 1u);
  // The texture is loaded from the Library copy, so the copy has to be made before the load.
  EXPECT_EQ(textures->imagePaths()[0], home.file("Library/multiply_3.png"));
  EXPECT_TRUE(control->m_btexMsk1.load());
  const GLuint three = control->m_texMsk1();
  EXPECT_NE(three, 0u);

  // Choosing the image already in use neither raises the flag nor loads anything.
  control->m_btexMsk1.store(false);
  control->updateMaskAtIndex(3);
  EXPECT_FALSE(control->m_btexMsk1.load());
  EXPECT_EQ(textures->imagePaths().size(), 1u);

  control->updateMaskAtIndex(0);
  control->updateMaskAtIndex(7);  // the same image as row 0
  // The two loads are multiply_3 and multiply_default. Rows 0 and 7 share one entry because the
  // cache goes by image name, not by row.
  EXPECT_EQ(textures->imagePaths().size(), 2u);
  EXPECT_EQ(control->m_strCurMaskBelow(), "multiply_default");
  control->updateMaskAtIndex(3);
  EXPECT_EQ(control->m_texMsk1(), three);
  EXPECT_EQ(textures->imagePaths().size(), 2u);
}

TEST_F(ParamControl, AMaskMissingFromTheBundleIsCopiedFromTheDefaultImage) {
  home.writeFile("bundle/multiply_default.png", "default");
  make();
  // The default picture is stored under the requested name, so the current mask is still
  // multiply_4.
  control->updateMaskAtIndex(4);
  EXPECT_EQ(foundation::readFileContents(home.file("Library/multiply_4.png")).value(), "default");
  EXPECT_EQ(control->m_strCurMaskBelow(), "multiply_4");
}

TEST_F(ParamControl, AMaskAlreadyInLibraryIsNotCopiedAgain) {
  home.writeFile("bundle/multiply_2.png", "bundle");
  // Different contents in the two places show which one survives: an existing Library file is
  // never overwritten from the bundle.
  home.writeFile("Library/multiply_2.png", "library");
  make();
  control->updateMaskAtIndex(2);
  EXPECT_EQ(foundation::readFileContents(home.file("Library/multiply_2.png")).value(), "library");
}

TEST_F(ParamControl, AMaskThatCannotBeLoadedIsCachedAsZero) {
  make();  // no mask images at all
  textures->failImages = true;
  control->updateMaskAtIndex(5);
  // The repeated choice must not try the load again, so the count below stays at one.
  control->updateMaskAtIndex(5);
  EXPECT_EQ(control->m_texMsk1(), 0u);
  EXPECT_EQ(textures->imagePaths().size(), 1u);
  // at() throws when the key is absent, so this proves that the failure itself was stored, as
  // texture 0.
  EXPECT_EQ(control->m_mdicTex().at("multiply_5"), 0u);
  // With no default image to fall back on either, no file may be created in Library.
  EXPECT_FALSE(fs::exists(home.file("Library/multiply_5.png")));
}

}  // namespace
