/*
 * Shares one video or photo to several social sites at once and answers the caller through a
 * single completion. Each call builds a state object (VideoShare or PhotoShare) that the reply
 * callbacks hold by shared pointer, so it lives as long as some step of the share is pending. The
 * serial queue checks the input, then requests to the share server, the gallery and the sites
 * follow one another from callback to callback. Replies write per-site statuses and count finished
 * uploads, which needs no lock because that state has passed to the main thread by then.
 * Completions are posted to the main loop.
 */
#include "KNSShareAPI.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "ShareKit/ShareKit/business/KNSConfigAPI.h"
#include "ShareKit/ShareKit/implementapi/KNSGCModel.h"
#include "ShareKit/ShareKit/implementapi/KNSShareModel.h"
#include "ShareKit/ShareKit/model/QDShareSite.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedObject.h"
#include "platform/media/MovieProbe.h"
#include "platform/store/KeyedCache.h"

using foundation::Value;
using sharetext::contains;
using sharetext::equalsIgnoringCase;

namespace {

constexpr const char* kNoNetwork = "Network is Disable,Please check your network";
constexpr const char* kTimeout = "Share timeout , Please check your network";
// 64 × 1024³ = 68719476736 and 1 × 1024³ = 1073741824. Sizes are compared with >=, so a file of
// exactly the limit is already refused.
constexpr std::uintmax_t kYoutubeMaxBytes = 68719476736ull;
constexpr std::uintmax_t kFacebookMaxBytes = 1073741824ull;
// 180 minutes × 60 seconds.
constexpr double kFacebookMaxSeconds = 10800.0;
// 9/16 = 0.5625 and 16/9 ≈ 1.7777778, kept as float like the computed ratio. A 1920x1080 movie
// then gives the same float as the upper bound and passes, since only values beyond the bounds are
// refused.
constexpr float kNarrowestRatio = 0.5625f;
constexpr float kWidestRatio = 1.7777778f;

std::string text(const char* key) { return foundation::localizedString(key); }

// Posts even when the caller is already on the main thread, so a completion runs from the loop and
// not inside the code that reports it.
void onMain(std::function<void()> fn) { foundation::RunLoop::main().post(std::move(fn)); }

// The word "unknown" is more than a placeholder: VideoShare::finish looks for it to find the sites
// that never got an outcome.
KNSShareResult unknownResult(const std::vector<std::shared_ptr<QDShareSite>>& sites) {
  KNSShareResult result;
  for (const auto& site : sites) result.share_result.push_back({site, std::string("unknown")});
  return result;
}

// One video share, from the call until its completion; changed only on the main thread once the
// job has been sent.
struct VideoShare {
  KNSShareAPI::ShareCompletion completion;
  KNSShareResult result;
  Value job;
  // Weak, so a running share doesn't keep the caller's delegate alive.
  std::weak_ptr<KNSShareAPIDelegate> delegate;
  // Templates whose upload hasn't ended yet; the share finishes when it returns to zero.
  std::size_t running = 0;
  bool reported = false;

  // The first report wins and later ones are dropped, so several paths may end a share without
  // calling the completion twice. The flag is a plain bool: it is touched on the queue before the
  // job is sent and on the main thread afterwards.
  void report(bool done, std::optional<KNSShareResult> reported_result, std::optional<std::string> error) {
    if (reported) return;
    reported = true;
    auto call = completion;
    onMain([call, done, reported_result, error] { call(done, reported_result, error); });
  }
  // Every site still without an outcome has none coming.
  void finish() {
    for (auto& entry : result.share_result) {
      if (entry.share_status == "unknown") entry.share_status = "error";
    }
    report(true, result, std::nullopt);
  }
  // Records one site's end and closes the share with the last one. With three templates, running
  // goes 3, 2, 1, 0 and finish() runs at 0. The test before the decrement keeps the unsigned
  // counter from wrapping round.
  void outcome(const std::string& settingId, bool finished) {
    result.setStatusForSettingId(settingId, finished ? "finish" : "error");
    if (running > 0) --running;
    if (running == 0) finish();
  }
};

// Turns the job's reply into one upload per element of its "data" list. Each upload gets the
// server's template with the job's entries laid over it, and ends in share->outcome().
void startUploads(const std::shared_ptr<VideoShare>& share, const Value& reply, const std::string& path) {
  const Value data = reply.get("data");
  if (!data.isArray() || data.empty()) {
    // No template: no site will ever report.
    share->finish();
    return;
  }
  // Set to the full count before the loop, because outcome() can be called inside it. If it were
  // raised one by one, a first template without a known site would bring it back to zero and
  // finish the share before the others had started.
  share->running = data.size();
  auto config = KNSConfigAPI::shareObject();
  auto model = KNSShareModel::shareShareMode();
  for (const auto& element : *data.asArray()) {
    Value uploadTemplate = element.isDictionary() ? element.copy() : Value::dictionary();
    if (const auto* entries = share->job.asDictionary()) {
      // Where the template and the job have the same key, the job's value wins.
      for (const auto& [key, value] : *entries) uploadTemplate.set(key, value);
    }
    const Value rawId = uploadTemplate.get("setting_id");
    const std::string settingId = rawId.stringValue();
    auto site = rawId.isNull() ? nullptr : config->getShareSiteWithSettingId(rawId);
    if (!site) {
      // A template without a stored site still has to be counted; otherwise running would never
      // reach zero and the completion would not come.
      share->outcome(settingId, false);
      continue;
    }
    model->asynchronousShareVideoToSNSWithVideoPath(
        path, site, uploadTemplate, share->delegate,
        [share, settingId](const Value& result, const std::optional<KNSUploadError>& error) {
          // A site counts as finished only with no error and a non-null result.
          share->outcome(settingId, !error && !result.isNull());
        });
  }
}

}  // namespace

std::shared_ptr<KNSShareAPI> KNSShareAPI::shareObject() {
  return foundation::SharedSlot<KNSShareAPI>::get([] {
    KLOG("sharekit %s", kVersion);
    return std::shared_ptr<KNSShareAPI>(new KNSShareAPI());
  });
}

void KNSShareAPI::resetSharedObjectForTesting() { foundation::SharedSlot<KNSShareAPI>::resetForTesting(); }

KNSShareAPI::KNSShareAPI() : m_queue(std::make_unique<foundation::DispatchQueue>(kQueueLabel)) {}

// Queue tasks and reply callbacks capture the share's state or the paths, not this object, so a
// share in progress doesn't depend on the instance.
KNSShareAPI::~KNSShareAPI() { m_queue->stop(); }

// Returns the refusal text, or none when the site accepts the file. YouTube limits the size only;
// Facebook limits size, length and shape, and is the one case where the movie is opened, after the
// cheaper size test. Other sites have no limits here.
std::optional<std::string> KNSShareAPI::validateVideoFileWithFilePath(const std::string& path, const SiteFacts& site) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  // A size that can't be read counts as 0 and so passes the size limits.
  if (error) size = 0;
  if (equalsIgnoringCase(site.enname, "youtube")) {
    if (size >= kYoutubeMaxBytes) return text("youtube: the video size can't bigger than 64GB");
    return std::nullopt;
  }
  if (!equalsIgnoringCase(site.enname, "facebook")) return std::nullopt;
  if (size >= kFacebookMaxBytes) return text("facebook: the video size can't bigger than 1GB");
  const auto facts = media::MovieProbe::probe(path);
  // Whole seconds are compared: 10799.9 becomes 10799 and passes, 10800.0 is refused. An
  // unreadable movie counts as 0 seconds.
  const double seconds = facts ? std::floor(facts.value().durationSeconds) : 0.0;
  if (seconds >= kFacebookMaxSeconds) return text("facebook: the video can't bigger than 180min");
  // A movie that can't be read has no size: 0/0 passes both bounds.
  const float ratio =
      facts ? static_cast<float>(facts.value().naturalWidth) / static_cast<float>(facts.value().naturalHeight)
            : std::nanf("");
  if (ratio < kNarrowestRatio || ratio > kWidestRatio) return text("facebook: the video must be between 9x16 and 16x9");
  return std::nullopt;
}

// Call on the main thread, since the site records are read before the work moves to the queue.
// Refusals by the checks there give (false, no result, text). After that the share goes through
// the job request and startUploads, and its per-site statuses tell how it went.
void KNSShareAPI::shareVideoWithType(const std::optional<std::string>& type, const KNSVideoShareParams& params,
                                     std::weak_ptr<KNSShareAPIDelegate> delegate, ShareCompletion completion) {
  auto share = std::make_shared<VideoShare>();
  share->completion = std::move(completion);
  share->delegate = std::move(delegate);
  share->result = unknownResult(params.sites);
  Value entries = params.entries.isDictionary() ? params.entries.copy() : Value::dictionary();
  // What the queue needs of the records, read here on the main thread.
  std::vector<SiteFacts> sites;
  for (const auto& site : params.sites) {
    // A null site becomes a pair of empty strings, which matches no site's limits but still takes
    // its place in the list of ids.
    sites.push_back({site ? site->m_share_site_enname() : "", site ? site->m_share_setting_id() : ""});
  }

  m_queue->async([share, type, entries, sites] {
    if (!KNSNetBasicModel::isNetworkAvailable()) return share->report(false, std::nullopt, text(kNoNetwork));
    if (!type) return share->report(false, std::nullopt, text("_type is nil"));
    const Value pathValue = entries.get("sharekit_videopath");
    std::error_code error;
    const std::string path = pathValue.stringValue();
    // The error_code overload makes a missing or unreadable path answer false instead of throwing.
    if (!pathValue.isString() || !std::filesystem::is_regular_file(path, error)) {
      return share->report(false, std::nullopt, text("REQ_SHARE_SRC_OBJ is nil"));
    }
    // One site's refusal stops the whole share. With YouTube and Facebook chosen, a 2 GB file
    // passes the first and fails the second, and nothing is sent to either.
    for (const auto& site : sites) {
      if (auto failure = validateVideoFileWithFilePath(path, site)) {
        return share->report(false, std::nullopt, failure);
      }
    }
    Value job = entries.copy();
    job.set("share_src_obj_local_id", path);
    Value ids = Value::array();
    for (const auto& site : sites) ids.push(site.settingId);
    job.set("share_setting_ids", ids);
    // Asked again because the file checks have run since the first test. A network lost meanwhile
    // is then reported as such, not as a timeout of the job.
    if (!KNSNetBasicModel::isNetworkAvailable()) return share->report(false, std::nullopt, text(kNoNetwork));
    // Must be stored before the request goes out: startUploads reads it when the reply arrives.
    share->job = job;

    KNSShareModel::shareShareMode()->asynchronousShareVideoJobP3PWithDictParam(
        job, [share, path](const Value& reply, const KNSOptionalError& jobError) {
          // Any error of the job request is told as a timeout, with the result attached and its
          // sites still "unknown".
          if (jobError) return share->report(false, share->result, text(kTimeout));
          const Value data = reply.get("data");
          const Value first = data.isArray() && !data.empty() ? data.at(0) : Value();
          if (first.has("error_code")) {
            // Only the first element is examined for an error code. Codes other than 522 end the
            // share at once as done, with the statuses left at "unknown".
            if (!equalsIgnoringCase(first.get("error_code").stringValue(), "522")) {
              return share->report(true, share->result, std::nullopt);
            }
            auto config = KNSConfigAPI::shareObject();
            // Code 522 refreshes the stored sites of the kind currently set before the share is
            // reported. The refresh's own outcome is ignored, so the share ends whether or not it
            // succeeded.
            config->supportShareSitesWithType(
                config->m_type().value_or(""),
                [share](bool, const std::optional<std::string>&, const KNSConfigAPI::SiteList&, KNSConfigAPI&) {
                  share->report(true, share->result, std::nullopt);
                });
            return;
          }
          startUploads(share, reply, path);
        });
  });
}

// No list cancels every video upload, while an empty list cancels none. Paths are compared without
// regard to case. Only uploads that are in the model's queue when this task runs are reached.
void KNSShareAPI::stopVideoShareWithFilePaths(const std::optional<std::vector<std::string>>& paths) {
  m_queue->async([paths] {
    for (const auto& upload : KNSShareModel::shareShareMode()->m_videoQueue()) {
      bool wanted = !paths;
      if (paths) {
        for (const auto& path : *paths) wanted = wanted || equalsIgnoringCase(upload->uploadFilePath(), path);
      }
      if (wanted) upload->cancel();
    }
  });
}

// Reads on the caller's thread. Unlike stopping, no list here gives no answer rather than all
// uploads, and a path without a current upload is simply absent from the map.
std::optional<std::map<std::string, float>> KNSShareAPI::getVideoShareProgressWith(
    const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return std::nullopt;
  std::map<std::string, float> progress;
  for (const auto& upload : KNSShareModel::shareShareMode()->m_videoQueue()) {
    const std::string uploadPath = upload->uploadFilePath();
    for (const auto& path : *paths) {
      if (!equalsIgnoringCase(uploadPath, path)) continue;
      // Over the body's length: the client's own count reads as the whole body from its first byte.
      const std::uint64_t total = upload->postLength() == 0 ? 1 : upload->postLength();
      // The key is the upload's own spelling of the path, which may differ in case from the one
      // asked for. Uploads of the same path share one key, and the last in the queue sets the
      // value.
      progress[uploadPath] = static_cast<float>(upload->alreadySend()) / static_cast<float>(total);
    }
  }
  return progress;
}

// Appends one entry to the share history. The whole list is read, extended and written back
// without a lock, so calls must not overlap; those made here come from gallery replies on the main
// thread. Null arguments leave their key out of the entry.
void KNSShareAPI::addShareToCacheWithType(const Value& type, const Value& identity, const Value& photoId,
                                          const Value& settingIds) {
  auto cache = store::KeyedCache::shared();
  Value history = cache->plistForKey(kShareHistoryKey).value_or(Value::array());
  // A cached value of another kind is dropped and the history starts anew.
  if (!history.isArray()) history = Value::array();
  Value entry = Value::dictionary();
  if (!type.isNull()) entry.set("cache_type", type);
  if (!identity.isNull()) entry.set("cache_photoidentify", identity);
  if (!photoId.isNull()) entry.set("cache_photoid", photoId);
  // The photo status query reads the sites of the share from here.
  Value cacheParams = Value::dictionary();
  cacheParams.set("share_setting_ids", settingIds.isArray() ? settingIds : Value::array());
  entry.set("cache_params", cacheParams);
  history.push(entry);
  cache->setPlist(kShareHistoryKey, history, kShareHistorySeconds);
  // Posted after the write, so an observer that reads the history finds the new entry.
  foundation::NotificationCenter::defaultCenter().post(kShareCacheEndNotification);
}

namespace {

// One photo share; changed only on the main thread once its first request is out.
struct PhotoShare {
  KNSShareAPI::ShareCompletion completion;
  KNSShareResult result;
  std::string type;
  Value params;  // the caller's entries
  Value upload;  // the entries of the gallery upload and the jobs
  Value settingIds;
  // Maps a site's setting id to the id of its default album.
  Value albumIds;
  std::string path;
  Value identity;
  // Uploads to wait for and uploads ended, used by the p2p and p3p ways; the server way has no
  // uploads to count.
  std::size_t expected = 0;
  std::size_t ended = 0;
  bool reported = false;

  void report() {
    if (reported) return;
    reported = true;
    auto call = completion;
    auto copy = result;
    onMain([call, copy] { call(true, copy, std::nullopt); });
  }
  // Overwrites every status, even one already set. The share is still reported as done: false is
  // kept for the checks in sharePhotoWithType, and later failures show in the statuses.
  void failAll() {
    for (auto& entry : result.share_result) entry.share_status = "error";
    report();
  }
};

// A reply without "rst" is a failure, just like one whose "rst" contains "error".
bool succeeded(const Value& reply, const KNSOptionalError& error) {
  return !error && reply.has("rst") && !contains(reply.get("rst").stringValue(), "error");
}

// The gallery's photo id from a successful reply; none when its "data" list is empty or missing.
std::optional<Value> photoIdOf(const Value& reply) {
  const Value data = reply.get("data");
  if (!data.isArray() || data.empty()) return std::nullopt;
  return data.at(0).get("photo_id");
}

// Last step of the server and p2p ways, which set no site status themselves before it. If the
// query fails, the statuses stay "unknown", and the share is reported all the same.
void askPhotoStatus(const std::shared_ptr<PhotoShare>& share, const Value& photoId) {
  Value param = Value::dictionary();
  param.set("img_id", photoId);
  KNSShareModel::shareShareMode()->getPhotoStatusWithDictParam(
      param, [share](const Value& reply, const KNSOptionalError& error) {
        if (!error) {
          if (const auto* data = reply.get("data").asArray()) {
            for (const auto& element : *data) {
              share->result.setStatusForSettingId(element.get("share_setting_id").stringValue(),
                                                  element.get("share_photo_status").stringValue());
            }
          }
        }
        share->report();
      });
}

// Sets the given entries over those in base; a null value is skipped, so it leaves what base has
// under that key. Callers pass a copy() so that the share's own entries can be used again for the
// next request.
Value withEntries(Value base, std::initializer_list<std::pair<const char*, Value>> entries) {
  for (const auto& [key, value] : entries) {
    if (!value.isNull()) base.set(key, value);
  }
  return base;
}

// Uploads the photo to the gallery once, then asks the server to pass it on by its photo id, then
// asks for the statuses. A failure in either of the first two steps marks all sites as "error".
void serverShare(const std::shared_ptr<PhotoShare>& share) {
  KNSGCModel::shareUploadMode()->asynchronousUploadPhotoWithDictParam(
      share->upload, [share](const Value& reply, const KNSOptionalError& error) {
        const auto photoId = succeeded(reply, error) ? photoIdOf(reply) : std::nullopt;
        if (!photoId) return share->failAll();
        const Value job = withEntries(share->params.copy(), {{"share_setting_ids", share->settingIds},
                                                             {"share_album_ids", share->albumIds},
                                                             {"share_src_obj_id", *photoId}});
        // Written before the job is sent, so a share whose job then fails is in the history too.
        KNSShareAPI::addShareToCacheWithType(Value(share->type), share->identity, *photoId, share->settingIds);
        KNSShareModel::shareShareMode()->asynchronousSharePhotoJobWithDictParam(
            job, [share, photoId](const Value& jobReply, const KNSOptionalError& jobError) {
              if (!succeeded(jobReply, jobError)) return share->failAll();
              askPhotoStatus(share, *photoId);
            });
      });
}

// Uploads to the gallery as serverShare does, but the job's reply lists templates with which this
// client sends the photo to the sites itself.
void p2pShare(const std::shared_ptr<PhotoShare>& share) {
  auto gallery = std::make_shared<KNSGCModel>();
  gallery->asynchronousUploadPhotoWithDictParam(
      share->upload, [share, gallery](const Value& reply, const KNSOptionalError& error) {
        const auto photoId = succeeded(reply, error) ? photoIdOf(reply) : std::nullopt;
        if (!photoId) return share->failAll();
        const Value job = withEntries(share->upload.copy(), {{"share_src_obj_id", *photoId},
                                                             {"share_setting_ids", share->settingIds},
                                                             {"share_album_ids", share->albumIds}});
        KNSShareAPI::addShareToCacheWithType(Value(share->type), share->identity, *photoId, share->settingIds);
        KNSShareModel::shareShareMode()->asynchronousSharePhotoJobP2PWithDictParam(
            job, [share, photoId](const Value& jobReply, const KNSOptionalError& jobError) {
              if (!succeeded(jobReply, jobError)) return share->failAll();
              const Value data = jobReply.get("data");
              // Set before the loop, because oneDone() may run inside it. With three elements, one
              // of them already "ok", ended is 1 after the loop's own count, and the two uploads
              // bring it to 3, when the statuses are asked for.
              share->expected = data.isArray() ? data.size() : 0;
              auto oneDone = [share, photoId] {
                if (++share->ended >= share->expected) askPhotoStatus(share, *photoId);
              };
              if (share->expected == 0) return askPhotoStatus(share, *photoId);
              for (const auto& element : *data.asArray()) {
                // An "ok" element needs no upload from here but is counted, or the total would
                // never be reached.
                if (contains(element.get("job_rst").stringValue(), "ok")) {
                  oneDone();
                  continue;
                }
                const Value uploadTemplate =
                    withEntries(element.copy(), {{"userfile", Value(share->path)}, {"photo_id", *photoId}});
                KNSShareModel::shareShareMode()->asynchronousSharePhotoP2PToSNSWithDictParam(
                    uploadTemplate, [oneDone](const Value&, const KNSOptionalError&) { oneDone(); });
              }
            });
      });
}

// Skips the gallery: the job names the local file, and each site's status comes from its own
// upload instead of a status query. No history entry is written, as there is no photo id.
void p3pShare(const std::shared_ptr<PhotoShare>& share) {
  const Value job = withEntries(share->upload.copy(), {{"share_src_obj_local_id", Value(share->path)}});
  KNSShareModel::shareShareMode()->asynchronousSharePhotoJobP3PWithDictParam(
      job, [share](const Value& reply, const KNSOptionalError& error) {
        if (!succeeded(reply, error)) return share->report();
        const Value data = reply.get("data");
        // No template: no site will ever report.
        if (!data.isArray() || data.empty()) return share->failAll();
        share->expected = data.size();
        for (const auto& element : *data.asArray()) {
          const Value uploadTemplate =
              withEntries(element.copy(), {{"userfile", Value(share->path)}, {"share_album_ids", share->albumIds}});
          KNSShareModel::shareShareMode()->asynchronousSharePhotoP3PToSNSWithDictParam(
              uploadTemplate, [share](const Value& ran, const KNSOptionalError& siteError) {
                share->result.setStatusForSettingId(ran.get("setting_id").stringValue(),
                                                    siteError || ran.isNull() ? "error" : "finish");
                // Counts failed uploads as well, so the share is reported once each template has
                // ended, whatever its outcome.
                if (++share->ended == share->expected) share->report();
              });
        }
      });
}

}  // namespace

// Call on the main thread, where the site and album records are read. The queue then checks the
// input, and the type's text chooses how the photo travels. The first failing check decides the
// error text, the album's refusal coming before network, type, path and identity.
void KNSShareAPI::sharePhotoWithType(const std::optional<std::string>& type, const KNSPhotoShareParams& params,
                                     ShareCompletion completion) {
  auto share = std::make_shared<PhotoShare>();
  share->completion = std::move(completion);
  share->params = params.entries.isDictionary() ? params.entries.copy() : Value::dictionary();
  share->result = unknownResult(params.sites);
  // What the queue needs of the records, read here on the main thread.
  share->settingIds = Value::array();
  share->albumIds = Value::dictionary();
  bool albumRefuses = false;
  for (const auto& site : params.sites) {
    // A null site is left out of the ids sent, though it keeps its entry in the result.
    if (!site) continue;
    share->settingIds.push(site->m_share_setting_id());
    if (auto album = site->m_default_album()) {
      auto owner = album->m_sharesite();
      share->albumIds.set(owner ? owner->m_share_setting_id() : std::string(), album->m_album_id());
      // One album that refuses uploads is enough to refuse the whole share.
      albumRefuses = albumRefuses || !album->m_can_upload();
    }
  }
  m_queue->async([share, type, albumRefuses] {
    // Doesn't go through report(), which answers true with a result; a refused share needs false
    // and no result.
    auto fail = [share](const std::string& error) {
      share->reported = true;
      auto call = share->completion;
      onMain([call, error] { call(false, std::nullopt, error); });
    };
    const Value path = share->params.get("sharekit_photopath");
    share->identity = share->params.get("sharekit_photo_identity");
    if (albumRefuses) return fail(text("Have album can't share"));
    if (!KNSNetBasicModel::isNetworkAvailable()) return fail(text(kNoNetwork));
    if (!type) return fail(text("_type is nil"));
    if (path.isNull()) return fail(text("REQ_API_UPLOAD_FILE_USERFILE is nil"));
    if (share->identity.isNull()) return fail(text("SHAREKIT_PHOTO_IDENTITY is nil"));
    share->type = *type;
    share->path = path.stringValue();
    share->result.photo_identity = share->identity.stringValue();
    share->upload = withEntries(share->params.copy(), {{"userfile", path},
                                                       {"share_setting_ids", share->settingIds},
                                                       {"photo_identity", share->identity},
                                                       {"share_album_ids", share->albumIds}});
    // The gallery calls complete on the main thread, where the share's state lives.
    onMain([share, type] {
      // The type is searched for these words, not compared whole, and the first match wins.
      if (contains(*type, "servershare")) {
        serverShare(share);
      } else if (contains(*type, "p2pshare")) {
        p2pShare(share);
      } else if (contains(*type, "p3pshare")) {
        p3pShare(share);
      }
    });
  });
}
