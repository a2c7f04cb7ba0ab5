#include "KRenderParamControl.h"

#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "KCurveTable.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"

namespace fs = std::filesystem;

namespace {

// Every control shares one mask colour; the renderer reads the colour of the last filter loaded.
float g_maskColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The filter index at the end of a curve key ("Vivid_3" -> 3); nullopt for a key of another form.
std::optional<int> indexOfCurveKey(const std::string& key) {
  const std::size_t underscore = key.rfind('_');
  if (underscore == std::string::npos) return std::nullopt;
  int index = 0;
  const char* first = key.data() + underscore + 1;
  const char* last = key.data() + key.size();
  const auto [end, ec] = std::from_chars(first, last, index);
  if (ec != std::errc() || end != last) return std::nullopt;
  return index;
}

}  // namespace

std::string KRenderParamControl::curveKey(const foundation::Value& filter, int index) {
  return foundation::stringWithFormat("%@_%d", filter.get(filterkey::kFilterName).stringValue(), index);
}

std::string KRenderParamControl::maskImageName(int row) {
  if (row >= 1 && row <= 6) return foundation::stringWithFormat("multiply_%d", row);
  return kDefaultMaskImage;
}

const float* KRenderParamControl::getM_shMsk1() { return g_maskColour; }

KRenderParamControl::KRenderParamControl(std::shared_ptr<KTextureFactory> textures)
    : textures_(textures ? std::move(textures) : KTextureFactory::gl()) {
  curFilterIndex_.store(0);
  curModeIndex_.store(-1);
  loadFilter(0);
  m_bShouldClearFilter0CurveTex.store(true);
}

KRenderParamControl::~KRenderParamControl() {
  const GLuint live = texCurvCur1_.load();
  bool liveCached = false;
  for (const auto& [key, texture] : curveTextures_) {
    if (texture == live) liveCached = true;
    textures_->deleteTexture(texture);
  }
  for (const auto& [name, texture] : maskTextures_)
    if (texture) textures_->deleteTexture(texture);
  if (live && !liveCached) textures_->deleteTexture(live);
  curveTextures_.clear();
  maskTextures_.clear();
}

void KRenderParamControl::setM_iCurFilterIndex(int index) {
  if (index == curFilterIndex_.load()) return;
  loadFilter(index);
}

void KRenderParamControl::loadFilter(int index) {
  const foundation::Value d = getFilterModeDictWithIndex(index);
  m_fPreSat.store(d.get(filterkey::kPreSaturation).floatValue());
  m_fPostSat.store(d.get(filterkey::kSaturation).floatValue());
  m_fBri.store(d.get(filterkey::kBrightness).floatValue());
  m_fCon.store(d.get(filterkey::kContrast).floatValue());
  m_fHue.store(d.get(filterkey::kHue).floatValue());

  g_maskColour[0] = static_cast<float>(d.get(filterkey::kMaskRed).intValue() / 255.0);
  g_maskColour[1] = static_cast<float>(d.get(filterkey::kMaskGreen).intValue() / 255.0);
  g_maskColour[2] = static_cast<float>(d.get(filterkey::kMaskBlue).intValue() / 255.0);
  g_maskColour[3] = 1.0f;
  m_bMsk1.store(true);

  if (index == 0 && m_bShouldClearFilter0CurveTex.load()) {
    clearTexsAtIndex(0);
    m_bShouldClearFilter0CurveTex.store(false);
  }
  texCurvCur1_.store(curveTextureFor(d, index));

  m_bPreSat.store(true);
  m_bPostSat.store(true);
  m_bBri.store(true);
  m_bCon.store(true);
  m_bHue.store(true);
  m_bTexCurvCur1.store(true);
  m_btexMsk1.store(true);
  curFilterIndex_.store(index);
}

GLuint KRenderParamControl::curveTextureFor(const foundation::Value& filter, int index) {
  const std::string key = curveKey(filter, index);
  if (auto found = curveTextures_.find(key); found != curveTextures_.end()) return found->second;
  // Texture 0 samples as black, so a filter without a curve (or outside the list) gets the
  // identity curve: it draws the picture's own tones.
  const foundation::Value gamma = filter.get(filterkey::kGamma);
  const GLuint texture = textures_->createTableTexture(gamma.isDictionary() ? gamma : curvetable::identityTable());
  curveTextures_[key] = texture;
  return texture;
}

void KRenderParamControl::setM_dicGamma(const foundation::Value& curveTable) {
  m_bShouldUpdateGammaDic.store(false);
  const int index = curFilterIndex_.load();
  const std::string key = curveKey(getFilterModeDictWithIndex(index), index);

  GLuint cached = 0;
  if (auto found = curveTextures_.find(key); found != curveTextures_.end()) {
    cached = found->second;
    textures_->deleteTexture(cached);
    curveTextures_.erase(found);
  }
  // The live texture is always the current filter's cached one; should that ever not hold, it is
  // still deleted once, and only when no other filter's cache holds it.
  const GLuint live = texCurvCur1_.load();
  if (live && live != cached) {
    bool shared = false;
    for (const auto& entry : curveTextures_) shared = shared || entry.second == live;
    if (!shared) textures_->deleteTexture(live);
  }

  const GLuint texture =
      textures_->createTableTexture(curveTable.isDictionary() ? curveTable : curvetable::identityTable());
  curveTextures_[key] = texture;
  texCurvCur1_.store(texture);
  m_bTexCurvCur1.store(true);
  dicGamma_ = curveTable;
}

void KRenderParamControl::updateMaskAtIndex(int row) {
  const std::string name = maskImageName(row);
  curMaskBelow_ = name;
  GLuint texture = 0;
  if (auto found = maskTextures_.find(name); found != maskTextures_.end()) {
    texture = found->second;
  } else {
    // A failed load is cached as 0 like any texture, so a missing image is not retried per row.
    texture = textures_->createImageTexture(maskLibraryPath(name));
    maskTextures_[name] = texture;
  }
  if (texture != texMsk1_.load()) {
    texMsk1_.store(texture);
    m_btexMsk1.store(true);
  }
}

std::string KRenderParamControl::maskLibraryPath(const std::string& name) {
  const std::string path = foundation::AppHome::libraryPath() + "/" + name + ".png";
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  auto source = foundation::AppHome::pathForResource(name, "png");
  if (!source) source = foundation::AppHome::pathForResource(kDefaultMaskImage, "png");
  if (!source) {
    KLOG("no mask image for %s", name.c_str());
    return path;
  }
  // Written atomically: a half-copied image under the final name would be used from then on.
  auto bytes = foundation::readFileContents(*source);
  if (!bytes) {
    KLOG("cannot read mask image %s: %s", source->c_str(), bytes.error().c_str());
    return path;
  }
  if (auto written = foundation::writeFileAtomically(path, *bytes); !written)
    KLOG("cannot copy mask image to %s: %s", path.c_str(), written.error().c_str());
  return path;
}

void KRenderParamControl::clearTexsAtIndex(int index) {
  const std::string key = curveKey(getFilterModeDictWithIndex(index), index);
  auto found = curveTextures_.find(key);
  if (found == curveTextures_.end()) return;
  const GLuint texture = found->second;
  textures_->deleteTexture(texture);
  curveTextures_.erase(found);
  // The renderer must never sample a deleted name: the current filter gets its curve back.
  if (texture == texCurvCur1_.load()) {
    const int current = curFilterIndex_.load();
    texCurvCur1_.store(curveTextureFor(getFilterModeDictWithIndex(current), current));
    m_bTexCurvCur1.store(true);
  }
}

void KRenderParamControl::dropCurvesFrom(int first) {
  for (auto it = curveTextures_.begin(); it != curveTextures_.end();) {
    const auto index = indexOfCurveKey(it->first);
    if (index && *index >= first) {
      textures_->deleteTexture(it->second);
      it = curveTextures_.erase(it);
    } else {
      ++it;
    }
  }
}

void KRenderParamControl::listChangedFrom(int first, int newCurrentIndex) {
  dropCurvesFrom(first);
  if (newCurrentIndex >= first) {
    // The loaded filter's curve was among those dropped; load it again at its new place.
    loadFilter(newCurrentIndex);
  } else {
    curFilterIndex_.store(newCurrentIndex);
  }
}

void KRenderParamControl::runOnRenderThread(const std::function<void()>& fn) {
  if (renderQueue_ && !renderQueue_->isCurrent()) {
    if (!renderQueue_->sync(fn)) KLOG("render queue refused a filter list change");
    return;
  }
  fn();
}

void KRenderParamControl::saveCurrentFilter(const std::string& name) {
  runOnRenderThread([&] { saveOnRenderThread(name); });
}

void KRenderParamControl::saveOnRenderThread(const std::string& name) {
  foundation::Value filter = getFilterModeDictWithIndex(0).copy();
  filter.set(filterkey::kSaturation, foundation::stringWithFormat("%f", static_cast<double>(m_fPostSat.load())));
  filter.set(filterkey::kBrightness, foundation::stringWithFormat("%f", static_cast<double>(m_fBri.load())));
  filter.set(filterkey::kContrast, foundation::stringWithFormat("%f", static_cast<double>(m_fCon.load())));
  filter.set(filterkey::kHue, foundation::stringWithFormat("%f", static_cast<double>(m_fHue.load())));
  foundation::Value mask = foundation::Value::dictionary();
  mask.set(filterkey::kMaskValue, curMaskBelow_);
  mask.set(filterkey::kMaskType, 1);
  filter.set(filterkey::kMaskBelowName, mask);
  filter.set(filterkey::kFilterName, name);
  // A filter saved before any curve was applied keeps the picture's tones rather than having no
  // curve at all.
  filter.set(filterkey::kGamma,
             dicGamma_.isDictionary() && !dicGamma_.empty() ? dicGamma_.copy() : curvetable::identityTable());
  filter.set(filterkey::kPreviewThumb, filterkey::kPreviewThumbCustomise);

  FilterList list = *m_marrFilterModes();
  const int index = static_cast<int>(list.size());
  list.push_back(std::move(filter));
  replaceFilterModes(std::move(list));
  m_bShouldUpdateGammaDic.store(true);
  // A curve cached at the new index (from loading the empty filter there) is not this filter's.
  listChangedFrom(index, curFilterIndex_.load());
}

void KRenderParamControl::deleteFilterAtIndex(int index) {
  runOnRenderThread([&] { deleteOnRenderThread(index); });
}

void KRenderParamControl::deleteOnRenderThread(int index) {
  FilterList list = *m_marrFilterModes();
  // The user's file holds what follows the built-ins, so a built-in is never removed: every user
  // filter after it would move into the built-in range and out of the file.
  if (index < kBuiltInFilterCount || index >= static_cast<int>(list.size())) {
    KLOG("not a user filter: %d", index);
    return;
  }
  list.erase(list.begin() + index);
  replaceFilterModes(std::move(list));
  const int current = curFilterIndex_.load();
  // Every filter after the deleted one moves down by one, and its curve key with it: the cached
  // curves from `index` on are dropped so none is found under another filter's key.
  listChangedFrom(index, current > index ? current - 1 : current);
}
