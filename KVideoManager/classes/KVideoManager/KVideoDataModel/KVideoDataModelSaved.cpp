/*
 * Reads the movie library from its store file, newest first, and finds records in the result by
 * path. A set `items`, even an empty one, means the read worked; when it is unset, `error` holds
 * the reason. The opened context is returned with the records.
 */
#include <filesystem>

#include "KVideoDataModel.h"
#include "MovieItem.h"

namespace fs = std::filesystem;

KVideoDataModel::SavedMovies KVideoDataModel::readSavedMovies() {
  SavedMovies saved;
  const std::string file = applicationDocumentsDirectory() + "/" + kVideoDataStoreFile;
  std::error_code error;
  // A store that does not exist yet, or has zero bytes, counts as an empty library and is never
  // opened.
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) == 0 || error) {
    saved.items.emplace();
    return saved;
  }
  const auto model = sharedObject()->managedObjectModel();
  if (!model) {
    saved.error = "no library model";
    return saved;
  }
  store::OpenOptions options;
  options.recordClasses[MovieItem::kEntityName] = store::recordClass<MovieItem>();
  saved.context = store::Context::open(model, file, options);
  if (!saved.context->hasFile()) {
    saved.error = saved.context->openReport().error;
    return saved;
  }
  store::FetchRequest request;
  request.entity = MovieItem::kEntityName;
  request.sortKeys.push_back({"date", false});  // newest first, as the library lists them
  auto found = saved.context->fetchAs<MovieItem>(request);
  if (!found) {
    saved.error = found.error();
    return saved;
  }
  saved.items = found.take();
  return saved;
}

// Linear search for an exact path match; a failed read gives null, like an unknown path.
std::shared_ptr<MovieItem> KVideoDataModel::SavedMovies::itemWithFilePath(const std::string& path) const {
  if (!items) return nullptr;
  for (const auto& item : *items)
    if (item->filePath() == path) return item;
  return nullptr;
}
