/*
 * Loads https addresses in one of two ways: it fetches the page itself and picks out the title,
 * links and forms, or it hands the address to a browser through a small local page. Requests,
 * followed links and submitted forms all pass through navigate(), which asks the delegate, ends
 * the running load and starts fetch() or handToBrowser(). Replies come back to arrived(), which
 * follows redirects itself or gives the body to showPage(). navigations_ numbers what was asked
 * for and load_ the loads that were accepted; code that continues after a delegate call or a reply
 * compares them to notice that it has been overtaken.
 */
#include "platform/ui/WebView.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <random>

#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/URLSchemeHandoff.h"

namespace ui {

namespace {

WebView::Engine& defaultEngineSlot() {
  static WebView::Engine engine = WebView::Engine::Headless;
  return engine;
}

// Allocated once and not freed, so the opener can still be used while other static objects are
// destroyed at exit.
WebView::Opener& openerSlot() {
  static auto* opener = new WebView::Opener();
  return *opener;
}

// The casts matter: std::tolower is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Statuses outside this list, such as 300 or 304, are treated as pages by arrived().
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Goes through the text once and does not read its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". Entities missing from the table stay as written.
std::string decodeEntities(std::string_view text) {
  static const std::pair<const char*, const char*> kEntities[] = {{"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, plain] : kEntities) {
        if (text.substr(i, std::char_traits<char>::length(entity)) == entity) {
          out += plain;
          i += std::char_traits<char>::length(entity);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// A blank is only noted and is written when another character follows, which drops it at both
// ends: " a \n b " becomes "a b".
std::string collapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

// Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible text
// "<b>". After a '<' that is not closed, the rest is dropped.
std::string withoutTags(std::string_view text) {
  std::string out;
  bool inTag = false;
  for (char ch : text) {
    if (ch == '<')
      inTag = true;
    else if (ch == '>')
      inTag = false;
    else if (!inTag)
      out += ch;
  }
  return collapseBlanks(decodeEntities(out));
}

// One start tag: its name and attributes (names in lower case, values decoded).
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t end = 0;  // just past '>'

  // The first attribute of that name wins. An absent one gives the same empty string as an empty
  // one; has() tells them apart.
  std::string attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return {};
  }
  bool has(std::string_view key) const {
    for (const auto& entry : attributes)
      if (entry.first == key) return true;
    return false;
  }
};

// The next start or end tag at or after `from`; nullopt at the end.
std::optional<Tag> nextTag(std::string_view html, size_t from) {
  // A '<' with no letter or digit after it, or after its '/', starts no tag and is passed over, as
  // in "a < b" or "<!DOCTYPE".
  for (size_t at = html.find('<', from); at != std::string_view::npos; at = html.find('<', at + 1)) {
    size_t i = at + 1;
    const bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    size_t nameStart = i;
    while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i]))) ++i;
    if (i == nameStart) continue;
    Tag tag;
    tag.name = (closing ? "/" : "") + lower(html.substr(nameStart, i - nameStart));
    // Each round reads one attribute: <input name="q" checked> gives name with "q" and checked
    // with an empty value. A stray '=' yields an empty key, which is dropped, but is still stepped
    // over, so the loop moves on.
    while (i < html.size() && html[i] != '>') {
      while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) ++i;
      size_t keyStart = i;
      while (i < html.size() && html[i] != '=' && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i])))
        ++i;
      std::string key = lower(html.substr(keyStart, i - keyStart));
      std::string value;
      if (i < html.size() && html[i] == '=') {
        ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const char quote = html[i++];
          // A quoted value may contain '>' and blanks. Without a closing quote it runs to the end
          // of the text.
          const size_t close = html.find(quote, i);
          const size_t stop = close == std::string_view::npos ? html.size() : close;
          value = decodeEntities(html.substr(i, stop - i));
          i = stop == html.size() ? stop : stop + 1;
        } else {
          size_t valueStart = i;
          while (i < html.size() && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) ++i;
          value = decodeEntities(html.substr(valueStart, i - valueStart));
        }
      }
      if (!key.empty()) tag.attributes.emplace_back(std::move(key), std::move(value));
    }
    // Never beyond the text's size, so the caller can pass it back as the next start.
    tag.end = i < html.size() ? i + 1 : html.size();
    return tag;
  }
  return std::nullopt;
}

// Characters that could end the address early inside the hand-off page's markup.
std::string safeForMarkup(const std::string& url) {
  // Bytes outside plain visible ASCII are escaped one by one: a space becomes %20 and the two
  // UTF-8 bytes of é become %C3%A9. '%' is left alone, so escapes already in the address are not
  // doubled. '&' becomes an entity, which the browser turns back into '&' when it reads the
  // attribute.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Four random values of eight hex digits each give 32 digits, lowest four bits first: 0x12 is
// written "21000000".
std::string randomName() {
  std::random_device device;
  static const char* kHex = "0123456789abcdef";
  std::string out = "handoff-";
  for (int i = 0; i < 4; ++i) {
    const unsigned value = device();
    for (int j = 0; j < 8; ++j) out += kHex[(value >> (j * 4)) & 15];
  }
  return out + ".html";
}

// A file only this user can read, made anew (never an existing one or a link).
bool writePrivateFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  // write() may take only part of the bytes, so the loop goes on from where it stopped; when a
  // write fails, the partial file is deleted.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace

WebView::WebView() : WebView(Rect{}) {}

// The engine is copied here, so a later setDefaultEngine leaves existing views as they are.
WebView::WebView(const Rect& frame) : View(frame), engine_(defaultEngineSlot()) { setBackgroundColor(Color::white(1)); }

WebView::~WebView() {
  // A view going away can't tell its delegate about itself; its request just stops.
  if (loading_ && http_) client()->cancel(http_);
  removeHandoffFile();
}

void WebView::setDefaultEngine(Engine engine) { defaultEngineSlot() = engine; }
WebView::Engine WebView::defaultEngine() { return defaultEngineSlot(); }
// An empty opener brings back the built-in way of starting the browser in handToBrowser().
void WebView::setOpener(Opener opener) { openerSlot() = std::move(opener); }

std::shared_ptr<net::HttpClient> WebView::client() const { return client_ ? client_ : net::HttpClient::shared(); }

std::shared_ptr<net::CookieStorage> WebView::cookies() const {
  return cookies_ ? cookies_ : net::CookieStorage::shared();
}

void WebView::loadRequest(const net::URLRequest& request) { navigate(request, WebViewNavigationType::Other, {}); }

// The order matters here: the delegate is asked first, and only an accepted request ends the old
// load, removes its hand-off file and takes a new load number. post holds the form fields for a
// POST; without it the request is a GET.
void WebView::navigate(net::URLRequest request, WebViewNavigationType type,
                       std::optional<std::vector<std::pair<std::string, std::string>>> post) {
  // Keeps the view alive through the delegate calls, which may drop the last other reference to
  // it.
  const std::shared_ptr<View> keep = sharedView();
  // Counted apart from the loads: a refused request must leave the running load alone.
  const std::uint64_t asked = ++navigations_;
  bool allowed = true;
  if (auto d = delegate()) allowed = d->webViewShouldStartLoadWithRequest(*this, request, type);
  if (asked != navigations_) return;  // the delegate started something else meanwhile
  if (!allowed) return;
  // The delegate hears that the old load was cancelled before it hears that the new one starts.
  endRunningLoad();
  removeHandoffFile();
  waiting_ = false;
  const std::uint64_t load = ++load_;
  loading_ = true;
  redirects_ = 0;
  request_ = std::move(request);
  setNeedsDisplay();
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
  // The delegate may have stopped this load or replaced it during webViewDidStartLoad.
  if (load != load_ || !loading_) return;
  const auto parts = net::parseURL(request_->url);
  // Checked after the start was announced, so the delegate gets a failure that matches a start.
  if (!parts || parts->scheme != "https") {
    fail(static_cast<int>(WebViewErrorCode::UnsupportedURL), "unsupported URL");
    return;
  }
  if (engine_ == Engine::Browser)
    handToBrowser();
  else
    fetch(std::move(post));
}

void WebView::fetch(std::optional<std::vector<std::pair<std::string, std::string>>> post) {
  const auto parts = net::parseURL(request_->url);
  // Tested again because redirects come here without passing through navigate(), and one may lead
  // to another scheme.
  if (!parts || parts->scheme != "https") {
    fail(static_cast<int>(WebViewErrorCode::UnsupportedURL), "unsupported URL");
    return;
  }
  net::HttpRequest http;
  if (post) {
    std::vector<net::HttpFormField> fields;
    for (const auto& [name, value] : *post) fields.push_back({name, value});
    http = net::HttpRequest::postForm(request_->url, std::move(fields), request_->timeoutInterval);
  } else {
    http = net::HttpRequest::get(request_->url, request_->timeoutInterval);
  }
  // Redirects come back to arrived(), so the delegate can be asked about each new address and the
  // hops can be counted.
  http.followRedirects = false;
  http.cookies = cookies();
  const std::uint64_t load = load_;
  // Shared by two handlers: the header handler stores the address and the completion handler reads
  // it. If the header comes more than once, the last value stays.
  auto location = std::make_shared<std::string>();
  std::weak_ptr<View> weak = sharedView();
  net::HttpHandlers handlers;
  handlers.responseHeaders = [location](const std::vector<std::pair<std::string, std::string>>& headers) {
    for (const auto& [name, value] : headers)
      if (equalNoCase(name, "location")) *location = value;
  };
  handlers.completed = [weak, load, location, post](int status, std::string body) {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
      self->arrived(load, status, std::move(body), *location, post.has_value(), post);
  };
  handlers.failed = [weak, load](const net::HttpError& error) {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    // A load that was cancelled or replaced has already been reported by endRunningLoad(), so its
    // late error is dropped.
    if (!self || self->load_ != load || !self->loading_) return;
    self->http_ = 0;
    self->fail(error);
  };
  http_ = client()->send(std::move(http), std::move(handlers));
}

void WebView::arrived(std::uint64_t load, int status, std::string body, const std::string& location, bool posted,
                      std::optional<std::vector<std::pair<std::string, std::string>>> post) {
  // The load number was captured when the request was sent; a reply to a cancelled or replaced
  // load differs and is ignored.
  if (load != load_ || !loading_) return;
  const std::shared_ptr<View> keep = sharedView();
  http_ = 0;
  // A redirect status without an address is shown like an ordinary page. So is an error status
  // such as 404: its body is displayed and the load counts as finished.
  if (!isRedirect(status) || location.empty()) {
    showPage(std::move(body));
    finish();
    return;
  }
  // The address may be relative, so it is resolved against the one just fetched.
  const auto next = net::resolveURL(request_->url, location);
  if (!next) {
    fail(static_cast<int>(WebViewErrorCode::UnsupportedURL), "unsupported URL");
    return;
  }
  // Counts over the whole chain, since only navigate() sets it back to zero. Exactly kMaxRedirects
  // hops are followed; the next one fails.
  if (++redirects_ > kMaxRedirects) {
    fail(static_cast<int>(WebViewErrorCode::TooManyRedirects), "too many redirects");
    return;
  }
  net::URLRequest nextRequest(*next, request_->cachePolicy, request_->timeoutInterval);
  bool allowed = true;
  if (auto d = delegate())
    allowed = d->webViewShouldStartLoadWithRequest(*this, nextRequest, WebViewNavigationType::Other);
  if (load != load_ || !loading_) return;  // the delegate stopped it or loaded something else
  if (!allowed) {
    fail(static_cast<int>(WebViewErrorCode::LoadInterrupted), "load interrupted");
    return;
  }
  request_ = std::move(nextRequest);
  // 307 and 308 repeat the form; the others turn into a GET of the new address.
  const bool repeat = posted && (status == 307 || status == 308);
  // Once the form has been dropped it does not come back: a POST answered by 302 and then 307 goes
  // on as a GET both times.
  fetch(repeat ? std::move(post) : std::nullopt);
}

void WebView::finish() {
  // Cleared before the delegate is told, so a load it starts from the callback does not cancel
  // this finished one.
  loading_ = false;
  setNeedsDisplay();
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::fail(int code, std::string description, const char* domain) {
  net::HttpError error;
  error.domain = domain;
  error.code = code;
  error.localizedDescription = std::move(description);
  fail(error);
}

// All failures end here. The state is settled before the delegate hears of it, so it may start a
// new load from the callback.
void WebView::fail(const net::HttpError& error) {
  loading_ = false;
  http_ = 0;
  setNeedsDisplay();
  if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
}

void WebView::endRunningLoad() {
  if (!loading_) return;
  // http_ is 0 when no request is under way, for instance while the delegate is being asked about
  // a redirect.
  if (http_) client()->cancel(http_);
  ++load_;  // whatever the cancelled request still reports is dropped
  fail(static_cast<int>(WebViewErrorCode::Cancelled), "cancelled");
}

void WebView::stopLoading() {
  const std::shared_ptr<View> keep = sharedView();
  endRunningLoad();
}

// Shows the text at once, without asking the delegate or reporting a start or finish; only a load
// that was running is reported, as cancelled. With an empty base URL there is no request, so no
// address is displayed and links have nothing to resolve against.
void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  const std::shared_ptr<View> keep = sharedView();
  endRunningLoad();
  removeHandoffFile();
  waiting_ = false;
  if (baseURL.empty())
    request_.reset();
  else
    request_ = net::URLRequest(baseURL);
  showPage(html);
}

void WebView::showPage(std::string html) {
  // Stored first because the scan below works on a view into html_, which must not change until
  // the scan ends.
  html_ = std::move(html);
  title_.clear();
  links_.clear();
  forms_.clear();
  std::string_view page(html_);
  size_t at = 0;
  while (auto tag = nextTag(page, at)) {
    at = tag->end;
    if (tag->name == "title") {
      // The title runs to its end tag, or to the end of the page if there is none.
      const size_t close = lower(page.substr(at)).find("</title");
      title_ = withoutTags(page.substr(at, close == std::string::npos ? std::string_view::npos : close));
    } else if (tag->name == "a" && tag->has("href")) {
      // Only the link's text is cut out here; the scan goes on right after the start tag, so tags
      // inside the link are still seen.
      const size_t close = lower(page.substr(at)).find("</a");
      links_.push_back({withoutTags(page.substr(at, close == std::string::npos ? std::string_view::npos : close)),
                        tag->attribute("href")});
    } else if (tag->name == "form") {
      std::string method = lower(tag->attribute("method"));
      // Any method other than post, a missing one included, counts as get.
      forms_.push_back({tag->attribute("action"), method == "post" ? "post" : "get", {}});
    } else if (tag->name == "input" && !forms_.empty() && tag->has("name")) {
      // Fields go to the form opened last. Buttons are left out, because submitForm() sends every
      // field kept here.
      const std::string type = lower(tag->attribute("type"));
      if (type != "submit" && type != "button" && type != "reset")
        forms_.back().fields.emplace_back(tag->attribute("name"), tag->attribute("value"));
    }
  }
  setNeedsDisplay();
}

// Matches the text as showPage() stored it, without tags and with blanks collapsed; the first
// match wins. True means the link was found, not that the delegate let it load.
bool WebView::followLink(const std::string& text) {
  for (const Link& link : links_) {
    if (link.text != text) continue;
    // An address that can't be resolved is passed on as written, so the delegate is still asked
    // about it.
    const auto target = request_ ? net::resolveURL(request_->url, link.href) : net::resolveURL(link.href, link.href);
    navigate(net::URLRequest(target.value_or(link.href)), WebViewNavigationType::LinkClicked, {});
    return true;
  }
  return false;
}

// Fills in the form and sends it. With fields q (empty) and lang=en, the value q=cat sends q=cat
// and lang=en; names the form does not have are appended. False means only that the index is out
// of range.
bool WebView::submitForm(size_t index, const std::vector<std::pair<std::string, std::string>>& values) {
  if (index >= forms_.size()) return false;
  // Works on a copy, so the page's own defaults stay, and the fields remain valid if the delegate
  // replaces the page during navigate().
  Form form = forms_[index];
  for (const auto& [name, value] : values) {
    bool found = false;
    for (auto& field : form.fields) {
      if (field.first == name) {
        field.second = value;
        found = true;
      }
    }
    if (!found) form.fields.emplace_back(name, value);
  }
  const std::string base = request_ ? request_->url : std::string();
  // An empty action sends the form to the page's own address.
  std::string action = form.action.empty() ? base : net::resolveURL(base, form.action).value_or(form.action);
  if (form.method == "post") {
    navigate(net::URLRequest(action), WebViewNavigationType::FormSubmitted, form.fields);
    return true;
  }
  std::vector<net::HttpFormField> fields;
  for (const auto& [name, value] : form.fields) fields.push_back({name, value});
  // A GET form replaces the query that was there: "/s?a=1#top" is cut to "/s" and becomes
  // "/s?q=cat".
  if (const size_t hash = action.find('#'); hash != std::string::npos) action.erase(hash);
  if (const size_t query = action.find('?'); query != std::string::npos) action.erase(query);
  navigate(net::URLRequest(action + "?" + net::HttpClient::encodeForm(fields)), WebViewNavigationType::FormSubmitted,
           {});
  return true;
}

// Writes a page that sends the browser on to the address at once, with a link as a second way, and
// opens that page. The browser is started with the file's path, not the address itself.
void WebView::handToBrowser() {
  const auto folder = URLSchemeHandoff::runtimeFolder();
  if (!folder) {
    fail(static_cast<int>(WebViewErrorCode::HandoffFailed), "no private runtime folder");
    return;
  }
  // Escaped once for both uses, the refresh instruction and the link, as each puts it inside a
  // quoted attribute.
  const std::string address = safeForMarkup(request_->url);
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      address +
      "\"><meta name=\"referrer\" content=\"no-referrer\"><title>Quib Movie App</title></head><body><a href=\"" +
      address + "\">Continue</a></body></html>\n";
  const std::string path = *folder + "/" + randomName();
  if (!writePrivateFile(path, page)) {
    fail(static_cast<int>(WebViewErrorCode::HandoffFailed), "the hand-off file could not be written");
    return;
  }
  // Remembered before the browser starts, so every later way out can delete the file.
  handoffFile_ = path;
  const Opener& opener = openerSlot();
  const bool opened = opener ? opener(path) : spawnDetached({kBrowserOpener, path});
  if (!opened) {
    removeHandoffFile();
    fail(static_cast<int>(WebViewErrorCode::HandoffFailed), "the browser could not be started");
    return;
  }
  // Set before finish(), so the delegate already finds the view waiting. The file stays for now
  // because the browser may not have read it yet; the next navigation, loadHTMLString() or the
  // destructor removes it.
  waiting_ = true;
  URLSchemeHandoff::shared().addWaitingView(std::static_pointer_cast<WebView>(sharedView()));
  finish();
}

// The return value says whether the view was waiting, not what the delegate answered. waiting_
// stays set, so further addresses can be offered.
bool WebView::offerReturnedURL(const std::string& url) {
  if (!waiting_) return false;
  const std::shared_ptr<View> keep = sharedView();
  if (auto d = delegate())
    d->webViewShouldStartLoadWithRequest(*this, net::URLRequest(url), WebViewNavigationType::Other);
  return true;
}

void WebView::removeHandoffFile() {
  // An empty path means there is no file, so repeated calls do nothing.
  if (handoffFile_.empty()) return;
  ::unlink(handoffFile_.c_str());
  handoffFile_.clear();
}

std::string WebView::displayedAddress() const {
  if (!request_) return {};
  // Cuts the query and fragment: "/a?b#c" gives "/a". With neither present the search returns npos
  // and the whole address is kept.
  return request_->url.substr(0, request_->url.find_first_of("?#"));
}

// Draws a summary, not the page itself: the title and address, or just the notice to continue in
// the browser while the view waits for it.
void WebView::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  context.setFillColor(Color::white(1));
  context.fillRect(b);
  const Rect text = b.insetBy(12, 12);
  if (waiting_) {
    context.setFillColor(Color::white(0.2f));
    const Font font = Font::boldSystemFontOfSize(17);
    context.drawText(kContinueInBrowserText, font,
                     Rect{text.origin.x, b.midY() - font.lineHeight() / 2, text.size.width, font.lineHeight() * 2},
                     TextAlignment::Center);
    return;
  }
  float y = text.origin.y;
  if (!title_.empty()) {
    context.setFillColor(Color::black());
    // y moves down by what drawText returns plus a gap of 6, placing the address under the title.
    // Without a title the address starts at the top.
    y += context.drawText(title_, Font::boldSystemFontOfSize(17),
                          Rect{text.origin.x, y, text.size.width, text.size.height}, TextAlignment::Left) +
         6;
  }
  if (request_) {
    context.setFillColor(Color::white(0.4f));
    context.drawText(displayedAddress(), Font::systemFontOfSize(12),
                     Rect{text.origin.x, y, text.size.width, std::max(0.0f, text.origin.y + text.size.height - y)},
                     TextAlignment::Left, LineBreakMode::CharacterWrap);
  }
}

}  // namespace ui
