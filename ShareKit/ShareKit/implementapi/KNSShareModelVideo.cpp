// The video side of the share model: the share job and the movie's upload straight to a site.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "KNSShareModel.h"
#include "ShareKit/ShareKit/business/KNSConfigAPI.h"
#include "ShareKit/ShareKit/business/KNSShareUitil.h"
#include "ShareKit/ShareKit/model/QDShareSite.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"

using foundation::Value;

namespace {

constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr const char* kMediaNamespace = "http://search.yahoo.com/mrss/";
constexpr const char* kSiteNamespace = "http://gdata.youtube.com/schemas/2007";
constexpr const char* kCategoryScheme = "http://gdata.youtube.com/schemas/2007/categories.cat";

// The search resumes behind the inserted text, so a replacement that itself holds `from` is not
// scanned again; cdata() depends on this, as its replacement contains "]]>". `from` must not be
// empty, or the loop would match without moving on.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string removeAll(std::string text, char c) {
  std::erase(text, c);
  return text;
}

// A CDATA section holding `text` whatever it holds: a "]]>" inside is split across two sections.
std::string cdata(const std::string& text) { return "<![CDATA[" + replaceAll(text, "]]>", "]]]]><![CDATA[>") + "]]>"; }

// The canonical path of an existing regular file; none for anything else.
std::optional<std::filesystem::path> regularFile(const std::string& path) {
  // The error_code overloads report a failed lookup through the return value instead of throwing,
  // so a missing or unreadable path simply becomes "none".
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

// Whether a path the server's template names is the share's own movie.
bool isSharedMovie(const std::string& path, const Value& data) {
  const auto chosen = regularFile(path);
  const auto own = regularFile(data.get("sharekit_videopath").stringValue());
  // Both sides have to resolve, so two missing files do not count as equal. Comparing canonical
  // paths lets different spellings or symbolic links of one file match.
  return chosen && own && *chosen == *own;
}

// The server's upload template is the first entry of the "request" array; when "request" is no
// array, the caller goes on with a null value.
Value requestObject(const Value& data) {
  const Value request = data.get("request");
  return request.isArray() ? request.at(0) : Value();
}

// Reports an end with neither result nor error. It goes through the main run loop rather than
// calling `completion` directly, so the caller is not re-entered from its own call.
void endWithoutResult(const KNSShareModel::VideoUploadCompletion& completion) {
  foundation::RunLoop::main().post([completion] { completion(Value(), std::nullopt); });
}

// Asks for the site list again and runs `then` whatever the outcome was: the callback ignores all
// its arguments, so a failed refresh does not hold back the share's completion.
void refreshSiteList(std::function<void()> then) {
  auto config = KNSConfigAPI::shareObject();
  config->supportShareSitesWithType(config->m_type().value_or(""),
                                    [then = std::move(then)](bool, const std::optional<std::string>&,
                                                             const KNSConfigAPI::SiteList&, KNSConfigAPI&) { then(); });
}

}  // namespace

void KNSShareModel::asynchronousShareVideoJobP3PWithDictParam(const Value& param, KNSCompletion completion) {
  Value params = Value::dictionary();
  params.set("share_cmd", "video_share");
  params.set("share_data_flow", "push");
  for (const char* key : {"share_setting_ids", "share_src_obj_local_id", "share_src_obj_size", "share_src_obj_caption",
                          "share_src_obj_desc", "share_src_obj_cat"}) {
    // Only keys the caller supplied are copied; an absent one stays absent instead of being sent
    // as a null.
    if (param.has(key)) params.set(key, param.get(key));
  }
  postWithParam(params, "share_video_add_p3p", true, std::move(completion));
}

// Picks the upload by the site's exact, case-sensitive name. The path argument is not used: the
// movie comes from `data`, where "sharekit_videopath" is what the template's path is checked
// against. A null site gives an empty name and takes the last branch.
void KNSShareModel::asynchronousShareVideoToSNSWithVideoPath(const std::string&,
                                                             const std::shared_ptr<QDShareSite>& site,
                                                             const Value& data,
                                                             std::weak_ptr<KNSShareAPIDelegate> delegate,
                                                             VideoUploadCompletion completion) {
  const std::string name = site ? site->m_share_site_enname() : std::string();
  if (name == "Youtube") {
    shareVideoYoutube(data, site, std::move(delegate), std::move(completion));
  } else if (name == "Facebook") {
    shareVideoFaceBook(data, site, std::move(delegate), std::move(completion));
  } else {
    // No upload for this site: it ends now, so the share does not wait for it.
    endWithoutResult(completion);
  }
}

// Builds a multipart body by hand from the server's template: an Atom entry with the texts, then
// the movie. The template's headers are read first because the Slug header is where the movie's
// path comes from. Nothing is sent until startSiteUpload(), so leaving early only drops the
// prepared request.
void KNSShareModel::shareVideoYoutube(const Value& data, const std::shared_ptr<QDShareSite>& site,
                                      std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion) {
  const Value request = requestObject(data);
  const Value caption = data.get("share_src_obj_caption");
  // A null or empty caption becomes "share", so the payload's own "title" fallback is not reached
  // from here. The description below falls back only when its key is missing; an empty one passes
  // through and xmlPayloadWithTitle() turns it into "...".
  const std::string title = caption.isNull() || caption.stringValue().empty() ? "share" : caption.stringValue();
  const std::string description =
      data.has("share_src_obj_desc") ? data.get("share_src_obj_desc").stringValue() : std::string("share ...");
  const std::string keywords = data.get("share_src_obj_cat").stringValue();

  auto upload = KNSUploadRequest::requestWithURL(request.get("api_url").stringValue(), m_client);
  upload->setTimeOutSeconds(kSiteUploadTimeoutSeconds);
  upload->setShouldStreamPostDataFromDisk(true);
  upload->setRequestMethod("POST");

  char boundary[64];
  // The boundary is the current Unix time with six decimals, such as 1700000000.500000. The header
  // carries it in quotes, while the body uses it bare; both must come from this one buffer or the
  // receiver cannot find the parts.
  std::snprintf(boundary, sizeof boundary, "%f", foundation::Date::now().toUnix());
  std::string moviePath;
  if (const auto* headers = request.get("header").asDictionary()) {
    for (const auto& [name, value] : *headers) {
      const std::string text = value.stringValue();
      if (sharetext::equalsIgnoringCase(name, "Content-Type")) {
        upload->addRequestHeader(name, replaceAll(text, "@@boundary@@", std::string("\"") + boundary + "\""));
      } else if (sharetext::equalsIgnoringCase(name, "Slug")) {
        // The path is marked with '@' signs in the template, as in "@@/tmp/a.mp4@@"; without them
        // it serves both as header value and as the file to read.
        moviePath = removeAll(text, '@');
        upload->addRequestHeader(name, moviePath);
      } else if (!sharetext::equalsIgnoringCase(name, "Content-Length")) {
        // The client sends the body's own length; a template's figure could only be wrong.
        upload->addRequestHeader(name, text);
      }
    }
  }
  // The path is the server's choice, so the upload goes on only if it names the movie being
  // shared. A template without a Slug header leaves the path empty and ends here too.
  if (!isSharedMovie(moviePath, data)) {
    endWithoutResult(completion);
    return;
  }

  const std::string b = boundary;
  // The order of the appends is the order in the body: entry, movie, closing boundary. The blank
  // line ends each part's headers, and the line break before each later "--" belongs to the
  // boundary, not to the part's content.
  upload->appendPostData(
      "--" + b + "\r\n" + "Content-Type: application/atom+xml; charset=UTF-8\r\n\r\n" +
      xmlPayloadWithTitle(title, description, site ? site->m_default_category() : nullptr, keywords) + "\r\n--" + b +
      "\r\n" + "Content-Type: video/mp4\r\nContent-Transfer-Encoding: binary\r\n\r\n");
  upload->appendPostDataFromFile(moviePath);
  upload->appendPostData("\r\n--" + b + "--\r\n");
  upload->setUploadFilePath(moviePath);
  startSiteUpload(upload, data, site, true, std::move(delegate), std::move(completion));
}

// Form variant of the upload: each template argument becomes a plain field, except that a value
// with "@@" stands for the movie. "@@/tmp/a.mp4@@" is stripped to "/tmp/a.mp4" and attached under
// the argument's name, after the same check against the shared movie.
void KNSShareModel::shareVideoFaceBook(const Value& data, const std::shared_ptr<QDShareSite>& site,
                                       std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion) {
  const Value request = requestObject(data);
  auto upload = KNSUploadFormRequest::requestWithURL(request.get("api_url").stringValue(), m_client);
  upload->setTimeOutSeconds(kSiteUploadTimeoutSeconds);
  if (const auto* arguments = request.get("form_args").asDictionary()) {
    for (const auto& [name, value] : *arguments) {
      const std::string text = value.stringValue();
      if (!sharetext::contains(text, "@@")) {
        upload->addPostValue(name, text);
        continue;
      }
      const std::string path = replaceAll(text, "@@", "");
      if (!isSharedMovie(path, data)) {
        endWithoutResult(completion);
        return;
      }
      upload->setUploadFilePath(path);
      upload->addFile(path, name);
    }
  }
  startSiteUpload(upload, data, site, false, std::move(delegate), std::move(completion));
}

// Shared end of both uploads: installs the progress, completion and failure blocks, records the
// request in m_uploads and starts it. For `completion`, a non-null value means the site took the
// movie; a null one means it did not, with an error only if the request itself failed.
void KNSShareModel::startSiteUpload(const std::shared_ptr<KNSUploadRequest>& request, const Value& data,
                                    const std::shared_ptr<QDShareSite>& site, bool youtube,
                                    std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion) {
  const Value checkRule = data.get("resp_chk");
  const Value callbackRule = data.get("cb");
  // The blocks belong to the request, so they hold it weakly; a strong capture would make it keep
  // itself alive.
  std::weak_ptr<KNSUploadRequest> weakRequest = request;
  // The blocks keep the model alive until the upload ends, which requires that the model is owned
  // by a shared_ptr.
  auto self = std::static_pointer_cast<KNSShareModel>(shared_from_this());

  request->setBytesSentBlock([weakRequest, youtube, site, delegate](std::uint64_t size, std::uint64_t total) {
    auto running = weakRequest.lock();
    if (!running) return;
    // `size` is taken as the bytes of this step and added to the running count: 300 already sent
    // plus 200 now, of 1000, reports 0.5.
    const std::uint64_t count = running->alreadySend() + size;
    running->setAlreadySend(count);
    float fraction = static_cast<float>(count) / static_cast<float>(total);
    if (youtube) {
      // Written as a negation so that NaN, which 0 bytes of a total of 0 gives, also becomes 0; a
      // plain `fraction <= 0` would let it through.
      if (!(fraction > 0.0f)) fraction = 0.0f;
      if (fraction >= 1.0f) fraction = 1.0f;
    }
    if (auto listener = delegate.lock()) listener->eachProgress(fraction, site);
  });

  const KNSUploadRequest* identity = request.get();
  // Drops the request from the list. The raw pointer is only compared, never followed. This also
  // breaks the ring in which the model holds the request, the request its blocks and the blocks
  // the model.
  auto leave = [self, identity] {
    std::lock_guard<std::mutex> lock(self->m_videoMutex);
    std::erase_if(self->m_uploads, [&](const auto& upload) { return upload.get() == identity; });
  };
  request->setCompletionBlock([self, weakRequest, youtube, checkRule, callbackRule, completion, leave] {
    // Locked before leave(), because the list may hold the last owner and the reply is still to be
    // read from the request.
    auto done = weakRequest.lock();
    leave();
    if (!done) return;
    const int status = done->responseStatusCode();
    const std::string reply = done->responseString();
    if (youtube && checkYoutubeVideoP3PShareResultResponse(reply, status, checkRule)) {
      Value result = Value::dictionary();
      result.set("youtube", "ok");
      completion(result, std::nullopt);
      return;
    }
    if (!youtube && checkFacebookVideoP3PShareResultResponse(reply, status, checkRule)) {
      completion(Value::dictionary(), std::nullopt);
      return;
    }
    // Runs once the refusal has been handed to the callback rule: the site list is refreshed first
    // and the share told afterwards, whatever the callback's own outcome.
    auto refused = [completion](bool) { refreshSiteList([completion] { completion(Value(), std::nullopt); }); };
    if (youtube) {
      self->youtubeP3PVideoShareCallbackWithCallbackRule(callbackRule, status, reply, checkRule, refused);
    } else {
      self->facebookp3PVideoShareCallbackWithCallbackRule(callbackRule, status, reply, checkRule, refused);
    }
  });
  request->setFailedBlock([self, weakRequest, youtube, callbackRule, completion, leave] {
    auto failed = weakRequest.lock();
    leave();
    if (!failed) return;
    const std::optional<KNSUploadError> error = failed->error();
    // Without a recorded error the callback gets ConnectionFailure, while `completion` still
    // receives the empty error as it is.
    self->p3pVideoShareAuthErrorCallbackWithError(
        error ? error->code : KNSUploadError::ConnectionFailure, callbackRule, [youtube, error, completion](bool) {
          if (youtube) {
            refreshSiteList([completion, error] { completion(Value(), error); });
          } else {
            completion(Value(), error);
          }
        });
  });
  {
    std::lock_guard<std::mutex> lock(m_videoMutex);
    // Listed before the start, so that a request ending at once finds its entry to remove.
    m_uploads.push_back(request);
  }
  request->startAsynchronous();
}

std::string KNSShareModel::xmlPayloadWithTitle(const std::string& title, const std::string& description,
                                               const std::shared_ptr<QDCategory>& category,
                                               const std::string& keywords) {
  const std::string term = category ? category->m_term() : std::string();
  return std::string("<?xml version=\"1.0\"?>") + "<entry xmlns=\"" + kAtomNamespace + "\" xmlns:media=\"" +
         kMediaNamespace + "\" xmlns:yt=\"" + kSiteNamespace + "\"><media:group>" + "<media:title type=\"plain\">" +
         cdata(title.empty() ? "title" : title) + "</media:title>" + "<media:description type=\"plain\">" +
         cdata(description.empty() ? "..." : description) + "</media:description>" + "<media:category scheme=\"" +
         kCategoryScheme + "\">" + KNSShareUitil::xmlEscaped(term.empty() ? "Film" : term) + "</media:category>" +
         "<media:keywords>" + KNSShareUitil::xmlEscaped(keywords) + "</media:keywords></media:group></entry>";
}

bool KNSShareModel::checkYoutubeVideoP3PShareResultResponse(const std::string&, int statusCode, const Value&) {
  // Only 201 Created counts; reply and rule are ignored, so even a 200 is handled as a refusal.
  return statusCode == 201;
}

bool KNSShareModel::checkFacebookVideoP3PShareResultResponse(const std::optional<std::string>& response, int,
                                                             const Value&) {
  // Judged by the text alone: {"id":"10"} passes, whereas an empty reply or one with "error"
  // anywhere in it is refused, whatever the status.
  return response && !response->empty() && !sharetext::contains(*response, "error");
}

// Returns a copy made under the lock, so the caller can walk it while uploads end; its pointers
// keep the listed requests alive meanwhile.
std::vector<std::shared_ptr<KNSUploadRequest>> KNSShareModel::m_videoQueue() const {
  std::lock_guard<std::mutex> lock(m_videoMutex);
  return m_uploads;
}
