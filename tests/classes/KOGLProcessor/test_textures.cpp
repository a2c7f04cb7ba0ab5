// Curve lookup textures and image textures, read back from the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "classes/KOGLProcessor/KOGLResources.h"
#include "platform/foundation/Value.h"
#include "platform/gl/ImageFile.h"
#include "support/GlTestFixture.h"
#include "support/TempHome.h"

namespace {

using foundation::Value;

// The texture's level 0 through a framebuffer: row 0 of the result is texture row 0 (t = 0).
gl::Image readTexture(GLuint texture, int width, int height) {
  // The caller keeps ownership of the texture: only the temporary framebuffer is deleted here, and
  // framebuffer 0 is bound again first, so later drawing does not depend on this helper.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::string why;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and cannot
  // be used in a function that returns an image.
  EXPECT_TRUE(gl::boundFramebufferComplete(&why)) << why;
  gl::Image image = gl::readPixelsRGBA(0, 0, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return image;
}

// Commas go only between entries: {5, 6, 7} becomes "5,6,7", and an empty list becomes an empty
// string.
std::string join(const std::vector<int>& entries) {
  std::string s;
  for (size_t i = 0; i < entries.size(); ++i) s += (i ? "," : "") + std::to_string(entries[i]);
  return s;
}

// Takes a plain function pointer, so the lambdas passed to it must capture nothing.
std::vector<int> table(int count, int (*entry)(int)) {
  std::vector<int> t;
  for (int i = 0; i < count; ++i) t.push_back(entry(i));
  return t;
}

int identity(int i) { return i; }

class LookupTexture : public testsupport::GlTest {
 protected:
  // The texels (r, g, b, a) of the lookup texture made from the dictionary.
  std::vector<std::array<int, 4>> texels(const Value& dict) {
    GLint before = 0;
    const GLuint texture = KOGLResources::createTableTextureWithDict(dict);
    EXPECT_NE(texture, 0u);
    // Asked straight after creation, so it shows the binding the creation left behind.
    // IsLinearAndClamped depends on this, since it queries the bound texture without binding one
    // itself.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &before);
    EXPECT_EQ(static_cast<GLuint>(before), texture) << "the new texture stays bound";
    const gl::Image image = readTexture(texture, 256, 1);
    // Deleting a bound texture sets the binding back to 0, so the next call's binding check cannot
    // pass on a leftover.
    glDeleteTextures(1, &texture);
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = image.at(i, 0);
      out.push_back({p[0], p[1], p[2], p[3]});
    }
    return out;
  }
};

TEST_F(LookupTexture, TexelsHoldTheThreeChannelTables) {
  // Three different curves, so swapped channels show up: texel 1 must read 1, 254, 7.
  const std::vector<int> red = table(256, identity);
  const std::vector<int> green = table(256, [](int i) { return 255 - i; });
  const std::vector<int> blue = table(256, [](int i) { return (i * 7) % 256; });
  Value dict = Value::dictionary();
  dict.set("gamma_r", join(red));
  dict.set("gamma_g", join(green));
  dict.set("gamma_b", join(blue));
  const auto got = texels(dict);
  for (int i = 0; i < 256; ++i) {
    const auto u = static_cast<size_t>(i);
    ASSERT_EQ(got[u], (std::array<int, 4>{red[u], green[u], blue[u], 255})) << "texel " << i;
  }
}

TEST_F(LookupTexture, ReadingRulesForLongShortMissingAndOutOfRangeEntries) {
  // Differs from the identity at every index: 3i + 1 and i are 2i + 1 apart, which is odd and so
  // never a multiple of 256. A table ignored in favour of the identity would fail at texel 0, with
  // 0 instead of 1.
  const std::vector<int> ramp = table(256, [](int i) { return (i * 3 + 1) % 256; });
  std::vector<int> longer = ramp;
  for (int i = 0; i < 44; ++i) longer.push_back(9);  // 300 entries; the last 44 are never read

  struct Case {
    const char* name;
    Value r, g, b;                // null: key missing
    std::vector<int> er, eg, eb;  // expected channel bytes
  };
  const std::vector<int> id = table(256, identity);
  // Only the first three entries are replaced; from index 3 on the expected byte is the index
  // itself.
  std::vector<int> shortRed = id;
  shortRed[0] = 5, shortRed[1] = 6, shortRed[2] = 7;
  std::vector<int> wrapped = id;
  // The low 8 bits of 256, -1, 511 and 257 are 0, 255, 255 and 1; the last entry, " 12", also
  // shows that a leading space is accepted.
  wrapped[0] = 0, wrapped[1] = 255, wrapped[2] = 255, wrapped[3] = 1, wrapped[4] = 12;

  const Case cases[] = {
      {"300 entries read as their first 256", join(longer), join(longer), join(longer), ramp, ramp, ramp},
      {"zeros in red only", join(std::vector<int>(256, 0)), join(ramp), join(id), std::vector<int>(256, 0), ramp, id},
      {"a short string keeps the identity after its entries", "5,6,7", join(id), join(id), shortRed, id, id},
      {"missing keys and non-strings give the identity", Value(), Value(42), "", id, id, id},
      {"entries keep their low 8 bits", "256,-1,511,257, 12", join(id), join(id), wrapped, id, id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value dict = Value::dictionary();
    // A null member leaves its key out of the dictionary altogether, instead of storing a null
    // under it.
    if (!c.r.isNull()) dict.set("gamma_r", c.r);
    if (!c.g.isNull()) dict.set("gamma_g", c.g);
    if (!c.b.isNull()) dict.set("gamma_b", c.b);
    const auto got = texels(dict);
    for (size_t i = 0; i < 256; ++i) {
      // A mismatch ends the whole test, so the cases after it do not run; the trace names the one
      // that failed.
      ASSERT_EQ(got[i], (std::array<int, 4>{c.er[i], c.eg[i], c.eb[i], 255})) << "texel " << i;
    }
  }
}

TEST_F(LookupTexture, IsLinearAndClamped) {
  // An empty dictionary is enough, as missing keys still give a texture.
  Value dict = Value::dictionary();
  const GLuint texture = KOGLResources::createTableTextureWithDict(dict);
  GLint value = 0;
  for (GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_LINEAR);
  }
  // GL's default wrap is GL_REPEAT, which with linear filtering would blend texel 255 with texel 0
  // at the ends of the curve.
  for (GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  }
  glDeleteTextures(1, &texture);
}

class ImageTexture : public testsupport::GlTest {
 protected:
  testsupport::TempHome home_;
};

TEST_F(ImageTexture, PngUploadsTopRowFirstWithStraightAlpha) {
  // 3x2: top row opaque red, half-transparent green, clear blue; bottom row greys.
  gl::Image picture(3, 2);
  // Four bytes a pixel, R, G, B, A. The green and blue pixels keep full colour under alpha 128 and
  // 0, so premultiplying would show: green would come back near 128 and blue as 0.
  const uint8_t rows[2][12] = {{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0},
                               {10, 10, 10, 255, 100, 100, 100, 255, 200, 200, 200, 255}};
  for (int y = 0; y < 2; ++y) std::copy(rows[y], rows[y] + 12, picture.at(0, y));
  const std::string path = home_.file("picture.png");
  ASSERT_TRUE(gl::writePngFile(path, picture));

  const GLuint texture = KOGLResources::setupTexture(path);
  ASSERT_NE(texture, 0u);
  GLint minFilter = 0;
  // Reads the bound texture, so it counts on setupTexture leaving its own bound. GL's default
  // minifying filter uses mipmaps, and a texture without them would be incomplete.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(minFilter, GL_LINEAR) << "no mipmaps, so the texture must not ask for them";
  const gl::Image back = readTexture(texture, 3, 2);
  glDeleteTextures(1, &texture);
  // Texture row 0 (t = 0) is the file's top row, colours not premultiplied.
  EXPECT_EQ(back.pixels, picture.pixels);
}

TEST_F(ImageTexture, JpegLoads) {
  gl::Image picture(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = picture.at(x, y);
      // Red above, blue below, with green constant, so a picture loaded upside down reads 20 where
      // 220 is expected.
      p[0] = y < 8 ? 220 : 20;
      p[1] = 60;
      p[2] = y < 8 ? 20 : 220;
      p[3] = 255;
    }
  }
  const std::string path = home_.file("picture.jpg");
  ASSERT_TRUE(gl::writeJpegFile(path, picture, 95));
  const GLuint texture = KOGLResources::setupTexture(path);
  ASSERT_NE(texture, 0u);
  const gl::Image back = readTexture(texture, 16, 16);
  glDeleteTextures(1, &texture);
  // JPEG is lossy, hence the tolerance of 10; rows 2 and 13 lie well away from the colour change
  // at row 8.
  EXPECT_NEAR(back.at(8, 2)[0], 220, 10) << "top of the picture at t = 0";
  EXPECT_NEAR(back.at(8, 13)[2], 220, 10);
  // JPEG stores no alpha, so the loader has to supply the 255.
  EXPECT_EQ(back.at(8, 13)[3], 255);
}

TEST_F(ImageTexture, UnloadableFilesGiveZero) {
  home_.writeFile("text.png", "not a picture");
  home_.writeFile("empty.jpg", "");
  // The pixels are left unset, since only the encoded file's bytes matter here.
  gl::Image picture(8, 8);
  ASSERT_TRUE(gl::writePngFile(home_.file("whole.png"), picture));
  std::string bytes;
  {
    std::FILE* f = std::fopen(home_.file("whole.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    // A single read, enough while the file fits in 4096 bytes; 8x8 RGBA is only 256 bytes of
    // pixels before encoding.
    bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  // The first half still begins with a valid PNG signature, so this load has to fail later than
  // that of text.png.
  home_.writeFile("truncated.png", bytes.substr(0, bytes.size() / 2));

  GLint boundBefore = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundBefore);
  // No file is written for missing.png, which covers a path that does not exist.
  for (const char* name : {"text.png", "empty.jpg", "truncated.png", "missing.png"}) {
    EXPECT_EQ(KOGLResources::setupTexture(home_.file(name)), 0u) << name;
  }
  EXPECT_EQ(KOGLResources::setupTexture(""), 0u);
  GLint boundAfter = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAfter);
  EXPECT_EQ(boundAfter, boundBefore) << "a failed load makes no texture";
}

}  // namespace
