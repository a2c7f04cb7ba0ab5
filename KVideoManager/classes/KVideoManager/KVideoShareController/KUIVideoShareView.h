#pragma once

#include <memory>
#include <string>

#include "platform/net/URLRequest.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

// What the authorisation sheet tells the screen that laid it over itself (the library screen).
class KUIVideoShareViewOwner {
 public:
  virtual ~KUIVideoShareViewOwner() = default;
  // The site is authorised now: the kit has refreshed its site list.
  virtual void webviewAuthSucceeded() = 0;
  // The site refused, or there was no network.
  virtual void webviewAuthfailed() = 0;
};

// The sheet in which the user authorises a social site for uploads. Laid over the library
// screen from "KUIVideoShareView" ("_iPad" on the tablet idiom) with the authorisation page's
// address in m_urlRequest, it loads that page in its web view once it has a superview; the site
// ends its flow by sending the web view to "r382share://auth_done" or "r382share://auth_error",
// which are never loaded. With the browser engine (where the desktop window runs) the sheet
// registers the scheme, so that the browser hands that address back. Every request goes to the
// share kit's check; when the kit answers, the sheet tells the owner, empties its page, drops
// every cookie the web view collected, fades out over 0.25 s and removes itself (which releases
// the web view). Main thread only.
class KUIVideoShareView : public ui::View, public ui::WebViewDelegate {
 public:
  static constexpr const char* kInterfaceName = "KUIVideoShareView";
  static constexpr const char* kURLScheme = "r382share";
  // The handler of the scheme on the desktop, installed beside the application's program.
  static constexpr const char* kOpenerProgram = "quib-open-url";
  static constexpr const char* kAuthDoneURL = "r382share://auth_done";
  static constexpr const char* kAuthErrorURL = "r382share://auth_error";
  static constexpr const char* kLoadingText = "Loading...";
  static constexpr double kRequestTimeout = 10;
  static constexpr double kCloseSeconds = 0.25;
  static constexpr float kClosedScale = 0.7f;

  KUIVideoShareView();
  explicit KUIVideoShareView(const ui::Rect& frame);
  // Out of line, so that whatever uses the class links its interface registration.
  ~KUIVideoShareView() override;

  // The sheet of the current idiom's interface file (its first object); null when the file
  // has none.
  static std::shared_ptr<KUIVideoShareView> loadFromInterfaceFile(const std::shared_ptr<ui::Responder>& owner);

  // Outlet: the web view, inside a container view of its own (the one the sheet fades and
  // scales). Held until the sheet leaves its superview.
  std::shared_ptr<ui::WebView> ui_webview;

  // The authorisation page's address (a URL, despite the name).
  const std::string& m_urlRequest() const { return m_urlRequest_; }
  void setM_urlRequest(std::string url) { m_urlRequest_ = std::move(url); }
  // The library screen, not owned.
  std::shared_ptr<KUIVideoShareViewOwner> m_KVideoManagerController() const {
    return m_KVideoManagerController_.lock();
  }
  void setM_KVideoManagerController(std::weak_ptr<KUIVideoShareViewOwner> owner) {
    m_KVideoManagerController_ = std::move(owner);
  }

  // Closes the sheet; sender is null when called from code. A sheet closed before finds nothing
  // to clear.
  void onCloseWebview(ui::Responder* sender);

  // View.
  void willMoveToSuperview(ui::View* newSuperview) override;

  // Web view.
  bool webViewShouldStartLoadWithRequest(ui::WebView& webView, const net::URLRequest& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(ui::WebView& webView) override;
  void webViewDidFinishLoad(ui::WebView& webView) override;
  void webViewDidFailLoadWithError(ui::WebView& webView, const net::HttpError& error) override;

 private:
  std::shared_ptr<KUIVideoShareView> self() { return std::static_pointer_cast<KUIVideoShareView>(sharedView()); }
  void kitAnswered(bool authorised);

  std::string m_urlRequest_;
  std::weak_ptr<KUIVideoShareViewOwner> m_KVideoManagerController_;
};
