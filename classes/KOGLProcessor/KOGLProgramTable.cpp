/*
 * Builds the GL programs by name, family by family, and keeps for each one built the locations of
 * its uniforms and attributes, so that drawing code need not ask GL by string every time. The
 * constant tables drive it all: a name's place in its table is the slot its program gets, and the
 * location tables tie each shader variable to a field. build() fills slots and locations,
 * locations() answers from them, and destroy() empties both. Building, destroying and looking up
 * call GL and need the context current.
 */
#include "KOGLProgramTable.h"

#include <span>
#include <utility>

#include "KOGLResources.h"

namespace {

// The program names by family; nullptr marks a slot that holds no program.
constexpr std::array<const char*, 10> kPrograms = {"kCommon", "kCommon2",    "kRedandBlack", "kRedandBlack2",
                                                   nullptr,   "kCrayonDraw", "kPencilDraw",  "kSakura",
                                                   nullptr,   nullptr};
// The order counts here and in the tables below: kProgTransform[1] is "kShaderViewTrans", so
// m_progTransform[1] holds that program. Swapping two names swaps the programs behind the slots
// without any compile error.
constexpr std::array<const char*, 3> kProgTransform = {"kShader", "kShaderViewTrans", "kShaderTexelZoom"};
constexpr std::array<const char*, 5> kProgColor = {"kGrayRev", "kGray", "kInvert", "kConSatExpWithZoom", "kBgScrape"};
constexpr std::array<const char*, 9> kProgBlend = {"kMix",     "kMultiply",         "kScreen",
                                                   "kOverlay", "kColorDodge",       "kHardLight",
                                                   "kColor",   "kTiltshift_circle", "kTiltshift_linear"};
constexpr std::array<const char*, 5> kProgFusionStep = {"kHDRFinalStep", "kClarityFinalStep", "kFaceObsc", "kHDRStep2",
                                                        "kHDRStep3"};
constexpr std::array<const char*, 5> kProgBlur = {"kGauBlur", "kSurfaceBlur", "kMinFilter", "kMaxFilter",
                                                  "kMotionReductive"};
constexpr std::array<const char*, 3> kProgSketch = {"kEdgeDetect", "kEdgeDetectStep2", "kHighPass"};
constexpr std::array<const char*, 6> kProgTexture = {"kMosaic",   "kBulbs",     "kCartoon",
                                                     "kCartoon2", "kPosterize", "kAddEdge"};
constexpr std::array<const char*, 6> kProgDistort = {"kSimpleBlock",  "kSimpleBlock1", "kSimpleBlock3",
                                                     "kSimpleBlock5", "kGenRawBlock",  "kFisheye"};
constexpr std::array<const char*, 1> kProgFusion = {"kCloneFusion"};
constexpr std::array<const char*, 4> kProgLayer = {"kNoiseLayer", "kNoiseLinesLayer", "kVignette", "kDots"};
constexpr std::array<const char*, 1> kProgAction = {"kZInvert"};
constexpr std::array<const char*, 1> kProgBasic = {"kConvolution3by3"};

using Location = GLint KOGLProgramLocations::*;

// Each name goes with a pointer to the member that receives its location, so one loop serves all
// programs. A program need not have all of these: GL answers -1 for a name that is not active in
// it, and setting a uniform at -1 is silently ignored.
constexpr std::pair<const char*, Location> kUniforms[] = {
    {"s_texture", &KOGLProgramLocations::s_texture},
    {"u_projection", &KOGLProgramLocations::u_projection},
    {"u_modelview", &KOGLProgramLocations::u_modelview},
    {"u_scaleFac", &KOGLProgramLocations::u_scaleFac},
    {"u_tx", &KOGLProgramLocations::u_tx},
    {"u_ty", &KOGLProgramLocations::u_ty},
    {"u_lwidth", &KOGLProgramLocations::u_lwidth},
    {"u_time", &KOGLProgramLocations::u_time},
    {"s_texMsk1", &KOGLProgramLocations::s_texMsk1},
    {"s_texMsk2", &KOGLProgramLocations::s_texMsk2},
    {"u_msk1", &KOGLProgramLocations::u_msk1},
    {"s_texLt1", &KOGLProgramLocations::s_texLt1},
    {"u_bri", &KOGLProgramLocations::u_bri},
    {"u_con", &KOGLProgramLocations::u_con},
    {"u_hue", &KOGLProgramLocations::u_hue},
    {"u_sat", &KOGLProgramLocations::u_sat},
    {"u_sat2", &KOGLProgramLocations::u_sat2},
    {"u_alpha", &KOGLProgramLocations::u_alpha},
    {"TexelOffsetX", &KOGLProgramLocations::TexelOffsetX},
    {"TexelOffsetY", &KOGLProgramLocations::TexelOffsetY},
    {"u_curWeight", &KOGLProgramLocations::u_curWeight},
    {"u_lastWeight", &KOGLProgramLocations::u_lastWeight},
    {"u_blendAlpha", &KOGLProgramLocations::u_blendAlpha},
    {"u_cen", &KOGLProgramLocations::u_cen},
    {"u_radi", &KOGLProgramLocations::u_radi},
    {"u_radiGra", &KOGLProgramLocations::u_radiGra},
    {"u_aspect", &KOGLProgramLocations::u_aspect},
    {"u_rect", &KOGLProgramLocations::u_rect},
    {"s_pointTexture", &KOGLProgramLocations::s_pointTexture},
};

// Kept apart from the uniforms because GL asks for attributes with another call. Here -1 is not
// harmless: passed on as an attribute index it raises a GL error, so check it first.
constexpr std::pair<const char*, Location> kAttributes[] = {
    {"a_pointPosition", &KOGLProgramLocations::a_pointPosition},
    {"a_pointSize", &KOGLProgramLocations::a_pointSize},
    {"a_pointColor", &KOGLProgramLocations::a_pointColor},
    {"a_linePosition", &KOGLProgramLocations::a_linePosition},
    {"a_lineColor", &KOGLProgramLocations::a_lineColor},
};

}  // namespace

KOGLProgramLocations KOGLProgramLocations::lookUp(GLuint program) {
  KOGLProgramLocations found;
  // Program 0 keeps the default locations; querying it would raise a GL error.
  if (!program) return found;
  for (const auto& [name, field] : kUniforms) found.*field = glGetUniformLocation(program, name);
  for (const auto& [name, field] : kAttributes) found.*field = glGetAttribLocation(program, name);
  return found;
}

// Spans drop the array lengths, so one callable fits families of any size. Nothing checks that a
// family is paired with its own names.
template <class Each>
void KOGLProgramTable::forEachFamily(Each each) {
  each(std::span<GLuint>(m_programs), std::span<const char* const>(kPrograms));
  each(std::span<GLuint>(m_progTransform), std::span<const char* const>(kProgTransform));
  each(std::span<GLuint>(m_progColor), std::span<const char* const>(kProgColor));
  each(std::span<GLuint>(m_progBlend), std::span<const char* const>(kProgBlend));
  each(std::span<GLuint>(m_progFusionStep), std::span<const char* const>(kProgFusionStep));
  each(std::span<GLuint>(m_progBlur), std::span<const char* const>(kProgBlur));
  each(std::span<GLuint>(m_progSketch), std::span<const char* const>(kProgSketch));
  each(std::span<GLuint>(m_progTexture), std::span<const char* const>(kProgTexture));
  each(std::span<GLuint>(m_progDistort), std::span<const char* const>(kProgDistort));
  each(std::span<GLuint>(m_progFusion), std::span<const char* const>(kProgFusion));
  each(std::span<GLuint>(m_progLayer), std::span<const char* const>(kProgLayer));
  each(std::span<GLuint>(m_progAction), std::span<const char* const>(kProgAction));
  each(std::span<GLuint>(m_progBasic), std::span<const char* const>(kProgBasic));
}

// Overwrites the slots without deleting what they held, so destroy() goes before a second build.
void KOGLProgramTable::build() {
  forEachFamily([this](std::span<GLuint> family, std::span<const char* const> names) {
    for (size_t i = 0; i < family.size(); ++i) {
      // The index runs over the family, so its name table must be at least as long. A null name
      // leaves 0 and shifts nothing: kPrograms[4] is null, so m_programs[4] is 0 and "kCrayonDraw"
      // stays at 5.
      family[i] = names[i] ? KOGLResources::createProgramWithMemShader(names[i]) : 0;
      // A slot left at 0 gets no entry.
      if (family[i]) locations_[family[i]] = KOGLProgramLocations::lookUp(family[i]);
    }
  });
}

void KOGLProgramTable::destroy() {
  forEachFamily([](std::span<GLuint> family, std::span<const char* const>) {
    for (GLuint& program : family) {
      if (program) glDeleteProgram(program);
      // Zeroed so that a second destroy() deletes nothing.
      program = 0;
    }
  });
  // GL may give a deleted program's number to a new one, which would then find the old locations.
  locations_.clear();
}

// For a program not built here, every call queries GL for all the names again and overwrites the
// one shared elsewhere_. A reference got that way holds only until the next such call, so copy it
// before asking about another.
const KOGLProgramLocations& KOGLProgramTable::locations(GLuint program) {
  if (const auto found = locations_.find(program); found != locations_.end()) return found->second;
  elsewhere_ = KOGLProgramLocations::lookUp(program);
  return elsewhere_;
}
