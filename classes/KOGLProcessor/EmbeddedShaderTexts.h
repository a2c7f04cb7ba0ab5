#pragma once

// The shader texts compiled into the program (generated at build time from shaders/).
struct EmbeddedShaderText {
  const char* name;  // "kCommon.vsh", "kCommon.fsh", ...
  const char* data;  // whole text, followed by one zero byte
  unsigned length;   // bytes without the terminating zero
};

extern const EmbeddedShaderText kEmbeddedShaderTexts[];
extern const unsigned kEmbeddedShaderTextCount;
