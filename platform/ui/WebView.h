#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/View.h"

// A web view without a script engine.
//
// Headless engine (the default): pages are fetched with the HTTP client, with the cookie
// storage's jar, and shown as a plain page with their title and address. The view follows
// redirects itself: the first request and every Location (resolved against the address it came
// from, at most kMaxRedirects) are offered to the delegate, and one it refuses ends the load.
// Only https is fetched; another scheme the delegate lets through fails as unsupported. Links
// and forms of the page are followed by followLink and submitForm, as a user's tap would.
//
// Browser engine (where a desktop runs): an accepted request is handed to the user's browser
// through a private file in the runtime folder that sends the browser on to the address, so the
// address (with whatever token it holds) stands on no command line; the view then reads
// "Continue in your browser" and waits for the site to come back through URLSchemeHandoff, whose
// URLs are offered to the delegate. The file is removed with the next load and with the view.
//
// Every load that started (didStartLoad) ends in exactly one didFinishLoad or didFailLoad, also
// when it is stopped, replaced or refused on a redirect. Main thread only.

namespace ui {

class WebView;

// The platform's numbering.
enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

inline constexpr const char* kWebViewErrorDomain = "WebViewErrorDomain";
enum class WebViewErrorCode {
  Cancelled = 1,         // stopped, or replaced by another load
  UnsupportedURL = 2,    // not https (or not a URL)
  TooManyRedirects = 3,  // more than kMaxRedirects
  LoadInterrupted = 4,   // the delegate refused a redirect
  HandoffFailed = 5,     // the browser could not be reached
};

// All optional; the defaults let every load happen.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView& webView, const net::URLRequest& request,
                                                 WebViewNavigationType navigationType) {
    (void)webView, (void)request, (void)navigationType;
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFailLoadWithError(WebView& webView, const net::HttpError& error) {
    (void)webView, (void)error;
  }
};

class WebView : public View {
 public:
  enum class Engine { Headless, Browser };
  static constexpr int kMaxRedirects = 20;
  static constexpr const char* kContinueInBrowserText = "Continue in your browser";

  struct Link {
    std::string text;
    std::string href;  // as written in the page
  };
  struct Form {
    std::string action;                                       // as written; empty: the page's own address
    std::string method;                                       // "get" or "post"
    std::vector<std::pair<std::string, std::string>> fields;  // the inputs with their values
  };
  // Opens the hand-off file in the user's browser; false when it can't. The default starts
  // xdg-open with the file's path.
  using Opener = std::function<bool(const std::string& filePath)>;

  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;

  // The engine of views made from now on; the desktop window chooses the browser.
  static void setDefaultEngine(Engine engine);
  static Engine defaultEngine();
  Engine engine() const { return engine_; }
  void setEngine(Engine engine) { engine_ = engine; }
  static void setOpener(Opener opener);

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The shared client and cookie storage unless set.
  void setHttpClient(std::shared_ptr<net::HttpClient> client) { client_ = std::move(client); }
  void setCookieStorage(std::shared_ptr<net::CookieStorage> cookies) { cookies_ = std::move(cookies); }

  void loadRequest(const net::URLRequest& request);
  // Shows `html` at once (no request, no delegate question); an empty string empties the page.
  void loadHTMLString(const std::string& html, const std::string& baseURL = {});
  void stopLoading();
  bool isLoading() const { return loading_; }

  // The request being loaded or last loaded (after its redirects); none before the first.
  const std::optional<net::URLRequest>& request() const { return request_; }
  const std::string& pageTitle() const { return title_; }
  // The address the page shows under its title: the request's without its query and fragment,
  // which may carry a site's codes and tokens; empty before the first request.
  std::string displayedAddress() const;
  const std::string& pageHTML() const { return html_; }
  const std::vector<Link>& links() const { return links_; }
  const std::vector<Form>& forms() const { return forms_; }

  // A user's tap on the first link whose text is `text`; false when the page has none.
  bool followLink(const std::string& text);
  // Submits form `index` with its fields, `values` replacing those of the same name.
  bool submitForm(size_t index, const std::vector<std::pair<std::string, std::string>>& values = {});

  // Browser engine: the request is with the browser and the view waits for the site's return.
  bool isWaitingForBrowser() const { return waiting_; }
  // The hand-off file while it exists; empty otherwise.
  const std::string& handoffFile() const { return handoffFile_; }
  // A URL the site sent back to the application (URLSchemeHandoff): offered to the delegate
  // while the view waits. False when the view does not wait.
  bool offerReturnedURL(const std::string& url);

  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  void navigate(net::URLRequest request, WebViewNavigationType type,
                std::optional<std::vector<std::pair<std::string, std::string>>> post);
  void fetch(std::optional<std::vector<std::pair<std::string, std::string>>> post);
  void arrived(std::uint64_t load, int status, std::string body, const std::string& location, bool posted,
               std::optional<std::vector<std::pair<std::string, std::string>>> post);
  void handToBrowser();
  void finish();
  void fail(int code, std::string description, const char* domain = kWebViewErrorDomain);
  void fail(const net::HttpError& error);
  void endRunningLoad();
  void showPage(std::string html);
  void removeHandoffFile();
  std::shared_ptr<net::HttpClient> client() const;
  std::shared_ptr<net::CookieStorage> cookies() const;

  Engine engine_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<net::HttpClient> client_;
  std::shared_ptr<net::CookieStorage> cookies_;
  std::optional<net::URLRequest> request_;
  std::uint64_t load_ = 0;         // the current load's number; a reply of an older one is dropped
  std::uint64_t navigations_ = 0;  // requests put to the delegate
  net::HttpRequestId http_ = 0;
  bool loading_ = false;
  bool waiting_ = false;
  int redirects_ = 0;
  std::string html_;
  std::string title_;
  std::vector<Link> links_;
  std::vector<Form> forms_;
  std::string handoffFile_;
};

}  // namespace ui
