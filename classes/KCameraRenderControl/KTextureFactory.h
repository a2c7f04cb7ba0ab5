#pragma once

#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

// Where the parameter control gets its GL textures from. The control caches curve and mask
// textures and must delete each exactly once; going through this interface lets tests count
// creations and deletions without a GL context. Every call runs on the thread that holds the
// render context.
class KTextureFactory {
 public:
  virtual ~KTextureFactory() = default;

  // A 256x1 lookup texture of a curve table dictionary.
  virtual GLuint createTableTexture(const foundation::Value& curveTable) = 0;
  // A texture of the image file at `path`, 0 when it can't be loaded.
  virtual GLuint createImageTexture(const std::string& path) = 0;
  virtual void deleteTexture(GLuint texture) = 0;

  // The factory that makes real textures in the current GL context.
  static std::shared_ptr<KTextureFactory> gl();
};
