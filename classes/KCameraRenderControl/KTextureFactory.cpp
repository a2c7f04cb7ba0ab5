/*
 * Forwards texture creation to KOGLResources and deletion to GL, behind one stateless factory
 * object.
 */
#include "KTextureFactory.h"

#include "classes/KOGLProcessor/KOGLResources.h"

namespace {

class GlTextureFactory final : public KTextureFactory {
 public:
  GLuint createTableTexture(const foundation::Value& curveTable) override {
    return KOGLResources::createTableTextureWithDict(curveTable);
  }
  GLuint createImageTexture(const std::string& path) override { return KOGLResources::setupTexture(path); }
  void deleteTexture(GLuint texture) override {
    if (texture) glDeleteTextures(1, &texture);
  }
};

}  // namespace

std::shared_ptr<KTextureFactory> KTextureFactory::gl() {
  // Built once, on the first call, and then shared by its callers; building it makes no GL call,
  // so only its methods need the context.
  static const std::shared_ptr<KTextureFactory> factory = std::make_shared<GlTextureFactory>();
  return factory;
}
