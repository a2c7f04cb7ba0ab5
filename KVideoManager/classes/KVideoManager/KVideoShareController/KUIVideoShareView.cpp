#include "KUIVideoShareView.h"

#include <filesystem>
#include <system_error>

#include "ShareKit/ShareKit/business/KNSConfigAPI.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "platform/foundation/Device.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/URLSchemeHandoff.h"

namespace {

const auto kInterface = ui::InterfaceClass<KUIVideoShareView>("KUIVideoShareView")
                            .outlet("ui_webview", &KUIVideoShareView::ui_webview)
                            .action("onCloseWebview", &KUIVideoShareView::onCloseWebview);

// The loading band's spinner: the white style.
constexpr int kWhiteIndicatorStyle = 1;

// With the browser engine the site's final redirect comes back through the desktop's handler of
// the application's scheme: the opener program built beside this one.
void registerURLScheme() {
  auto& handoff = ui::URLSchemeHandoff::shared();
  if (handoff.isRegistered(KUIVideoShareView::kURLScheme)) return;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  handoff.registerScheme(KUIVideoShareView::kURLScheme,
                         (program.parent_path() / KUIVideoShareView::kOpenerProgram).string());
}

}  // namespace

KUIVideoShareView::KUIVideoShareView() = default;
KUIVideoShareView::KUIVideoShareView(const ui::Rect& frame) : ui::View(frame) {}
KUIVideoShareView::~KUIVideoShareView() = default;

std::shared_ptr<KUIVideoShareView> KUIVideoShareView::loadFromInterfaceFile(
    const std::shared_ptr<ui::Responder>& owner) {
  return ui::loadFirstObject<KUIVideoShareView>(ui::interfaceNameForIdiom(kInterfaceName), owner);
}

void KUIVideoShareView::willMoveToSuperview(ui::View* newSuperview) {
  ui::View::willMoveToSuperview(newSuperview);
  if (!ui_webview) return;
  if (newSuperview) {
    ui_webview->setDelegate(self());
    if (ui_webview->engine() == ui::WebView::Engine::Browser) registerURLScheme();
    ui_webview->loadRequest(
        net::URLRequest(m_urlRequest_, net::URLRequestCachePolicy::UseProtocolCachePolicy, kRequestTimeout));
  } else {
    ui_webview->setDelegate({});
    // A load still running ends here, without a delegate to hear it.
    ui_webview->stopLoading();
    ui_webview.reset();
  }
}

bool KUIVideoShareView::webViewShouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& request,
                                                          ui::WebViewNavigationType) {
  // The kit answers on the main queue whenever it recognises the site's final address; the
  // decision below does not wait for it. The sheet is held until then.
  KNSConfigAPI::shareObject()->checkAuthSuccessOrFailWithShareSite(
      nullptr, request,
      [sheet = self()](bool authorised, const std::optional<std::string>&, const std::optional<std::string>&,
                       KNSConfigAPI&) { sheet->kitAnswered(authorised); });
  const auto address = request.relativeString();
  if (!address) return false;
  if (address->find(kAuthDoneURL) != std::string::npos) return false;
  if (address->find(kAuthErrorURL) != std::string::npos) return false;
  return true;
}

void KUIVideoShareView::webViewDidStartLoad(ui::WebView&) { showLoading(kLoadingText, *this, kWhiteIndicatorStyle); }

void KUIVideoShareView::webViewDidFinishLoad(ui::WebView&) { hideLoading(*this); }

void KUIVideoShareView::webViewDidFailLoadWithError(ui::WebView&, const net::HttpError&) { hideLoading(*this); }

void KUIVideoShareView::kitAnswered(bool authorised) {
  if (const auto owner = m_KVideoManagerController()) {
    if (authorised)
      owner->webviewAuthSucceeded();
    else
      owner->webviewAuthfailed();
  }
  onCloseWebview(nullptr);
}

void KUIVideoShareView::onCloseWebview(ui::Responder*) {
  // A sheet already closed holds no web view: nothing to clear, nothing to animate.
  if (!ui_webview) return;
  ui_webview->loadHTMLString("");
  // The next authorisation starts without the site's sign-in.
  const auto cookies = net::CookieStorage::shared();
  for (const auto& cookie : cookies->cookies()) cookies->deleteCookie(cookie);
  const auto container = ui_webview->superview();
  auto sheet = self();
  ui::View::animateWithDuration(
      kCloseSeconds,
      [sheet, container] {
        sheet->setAlpha(0);
        if (container) {
          container->setAlpha(0);
          container->layer()->setTransform(ui::Transform3D::makeScale(kClosedScale, kClosedScale, kClosedScale));
        }
      },
      [sheet](bool) { sheet->removeFromSuperview(); });
}
