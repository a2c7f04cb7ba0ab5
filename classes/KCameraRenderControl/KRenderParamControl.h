#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "KFilterResourceControl.h"
#include "KTextureFactory.h"
#include "platform/foundation/Value.h"

namespace foundation {
class DispatchQueue;
}

// The parameters of the filter being drawn, handed to the renderer: five values, the mask
// colour, the curve texture and the mask texture, each with a dirty flag, plus the Filter index
// and Mode index to draw. Also the owner of every curve and mask texture it made.
//
// Threads. All GL work (loading a filter, replacing the curve, choosing a mask, saving, deleting
// and destroying) runs on the thread that holds the render context, "Video Processing Queue"
// once frames flow; the first load, in the constructor, runs wherever the context is current
// before the first frame. The editor writes the values from the main thread while the renderer
// reads them during a frame, so values and flags are atomics: a writer stores the value, then
// sets the flag; a pass takes the flag with `m_bX.exchange(false)` and, when it was set, uploads
// `m_fX.load()`. A change that lands during a pass is then uploaded by the next one, never lost.
//
// Destroy the control on the render thread with the context current: it deletes its textures.
class KRenderParamControl : public KFilterResourceControl {
 public:
  // The curve key of filter `index` is its name and index joined by "%@_%d" ("Vivid_3").
  static std::string curveKey(const foundation::Value& filter, int index);
  // Mask row i of the editor's list names "multiply_<i>" for 1 to 6, "multiply_default" else.
  static std::string maskImageName(int row);
  static constexpr char kDefaultMaskImage[] = "multiply_default";

  // Loads the filter list and filter 0; the factory defaults to real GL textures, which need the
  // render context current.
  explicit KRenderParamControl(std::shared_ptr<KTextureFactory> textures = nullptr);
  ~KRenderParamControl() override;

  // The queue whose thread holds the render context. When set, saving and deleting hop onto it
  // synchronously (unless already there), so a change of the list never overlaps a frame.
  void setRenderQueue(foundation::DispatchQueue* queue) { renderQueue_ = queue; }

  // Values with dirty flags.
  std::atomic<float> m_fPreSat{0.0f};  // saturation before the tone curve
  std::atomic<bool> m_bPreSat{false};
  std::atomic<float> m_fPostSat{0.0f};  // saturation offset after the curve, neutral 0
  std::atomic<bool> m_bPostSat{false};
  std::atomic<float> m_fBri{0.0f};  // brightness, neutral 0
  std::atomic<bool> m_bBri{false};
  std::atomic<float> m_fCon{0.0f};  // contrast offset, neutral 0
  std::atomic<bool> m_bCon{false};
  std::atomic<float> m_fHue{0.0f};  // hue rotation in degrees, neutral 0
  std::atomic<bool> m_bHue{false};
  std::atomic<bool> m_bMsk1{false};         // the mask colour of getM_shMsk1
  std::atomic<bool> m_bTexCurvCur1{false};  // m_texCurvCur1
  std::atomic<bool> m_btexMsk1{false};      // m_texMsk1

  // A fused curve waits in the render control for the next frame.
  std::atomic<bool> m_bShouldUpdateGammaDic{false};
  // The next load of filter 0 drops its cached curve first (the editor edits filter 0).
  std::atomic<bool> m_bShouldClearFilter0CurveTex{false};

  // The live curve texture (256x1 lookup) and the chosen below-mask texture.
  GLuint m_texCurvCur1() const { return texCurvCur1_.load(); }
  GLuint m_texMsk1() const { return texMsk1_.load(); }
  // The mask colour of the last filter loaded, (r, g, b, 1) in 0..1: one array shared by every
  // control. Written and read only on the render thread.
  static const float* getM_shMsk1();

  int m_iCurFilterIndex() const { return curFilterIndex_.load(); }
  // Loads filter `index` when it differs from the current one: values, mask colour and curve
  // texture, with every flag set. An index outside the list loads the empty filter (all 0, mask
  // colour black, identity curve).
  void setM_iCurFilterIndex(int index);
  // Loads the current filter again, as a switch to it would: what an edit left in the live
  // values goes.
  void reloadCurrentFilter() { loadFilter(curFilterIndex_.load()); }
  int m_iCurModeIndex() const { return curModeIndex_.load(); }
  void setM_iCurModeIndex(int index) { curModeIndex_.store(index); }

  // Makes `curveTable` the live curve texture of the current filter (and its cached curve).
  void setM_dicGamma(const foundation::Value& curveTable);
  // The curve table last applied by setM_dicGamma (null until then). Render thread.
  const foundation::Value& m_dicGamma() const { return dicGamma_; }

  // Makes the image of mask row `row` the live mask texture, copying it into Library first when
  // it is not there yet.
  void updateMaskAtIndex(int row);
  // The name of the mask image last chosen (empty at start). Render thread.
  const std::string& m_strCurMaskBelow() const { return curMaskBelow_; }

  // Drops filter `index`'s cached curve texture.
  void clearTexsAtIndex(int index);

  // Appends a user filter made from filter 0 and the live values, under `name`, and rewrites the
  // user's file. When the caller continues the filter is in the list and the file is written.
  void saveCurrentFilter(const std::string& name);
  // Removes filter `index` (a user filter: 9 and above) and rewrites the user's file.
  void deleteFilterAtIndex(int index);

  // The caches, for inspection: curve key -> texture, mask name -> texture.
  const std::map<std::string, GLuint>& m_mdicTexLt() const { return curveTextures_; }
  const std::map<std::string, GLuint>& m_mdicTex() const { return maskTextures_; }

 private:
  void loadFilter(int index);
  GLuint curveTextureFor(const foundation::Value& filter, int index);
  // Drops every cached curve whose filter index is `first` or more: those keys stop naming the
  // filter they were made for once the list shifts or grows there.
  void dropCurvesFrom(int first);
  void listChangedFrom(int first, int newCurrentIndex);
  std::string maskLibraryPath(const std::string& name);
  void saveOnRenderThread(const std::string& name);
  void deleteOnRenderThread(int index);
  void runOnRenderThread(const std::function<void()>& fn);

  std::shared_ptr<KTextureFactory> textures_;
  foundation::DispatchQueue* renderQueue_ = nullptr;
  std::atomic<int> curFilterIndex_{0};
  std::atomic<int> curModeIndex_{-1};
  std::atomic<GLuint> texCurvCur1_{0};
  std::atomic<GLuint> texMsk1_{0};
  foundation::Value dicGamma_;
  std::string curMaskBelow_;
  std::map<std::string, GLuint> curveTextures_;  // m_mdicTexLt
  std::map<std::string, GLuint> maskTextures_;   // m_mdicTex
};
