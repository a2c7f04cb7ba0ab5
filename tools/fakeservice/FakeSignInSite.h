#pragma once

#include <string>

#include "tools/fakeservice/FakeNode.h"

// A fake social site's sign-in pages, for the web view: HTML pages with a "Sign in" link and a
// form, relative and absolute redirects ending at the application's own scheme, Set-Cookie on
// the way, a redirect chain of any length and a page that answers only when released.
//
//   /signin                  the start page: title "Sign in to Fake Site", a "Sign in" link to
//                            /signin/login, a form posting "user" to /signin/form; sets "visit"
//   /signin/login            302, relative Location "step2", sets "session" (Secure, HttpOnly)
//   /signin/step2            302, absolute Location <base>/signin/grant
//   /signin/grant            302 to "r382share://auth_done?code=1"
//   /signin/deny             302 to "r382share://auth_error?reason=denied"
//   /signin/form (POST)      303 to /signin/welcome?user=<the field>
//   /signin/welcome          a page titled "Welcome"
//   /signin/chain/<n>        302 to chain/<n-1> while n > 0, else a page titled "End of chain"
//   /signin/slow             a page, held until the test releases it (releaseOne/releaseAll)

namespace fakeservice {

class FakeSignInSite : public FakeNode {
 public:
  explicit FakeSignInSite(std::string name = "signin");

  std::string url(const std::string& path) const { return baseUrl() + path; }
  std::string startUrl() const { return url("/signin"); }
  // A chain of `redirects` redirects before a page.
  std::string chainUrl(int redirects) const { return url("/signin/chain/" + std::to_string(redirects)); }

  static constexpr const char* kStartTitle = "Sign in to Fake Site";
  static constexpr const char* kDoneUrl = "r382share://auth_done?code=1";
  static constexpr const char* kErrorUrl = "r382share://auth_error?reason=denied";
};

}  // namespace fakeservice
