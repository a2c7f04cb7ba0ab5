/*
 * Plays a browser sign-in with canned routes, all registered in the constructor on the FakeNode
 * base. The handlers build their replies through two helpers, one for HTML pages and one for
 * redirects, and keep no state between requests: cookies are handed out but not checked, so a
 * visitor's progress lives in the URL alone.
 */
#include "tools/fakeservice/FakeSignInSite.h"

#include <cstdlib>

namespace fakeservice {

namespace {

Reply page(const std::string& title, const std::string& body) {
  return Reply(200, "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>",
               "text/html; charset=utf-8");
}

Reply redirect(int status, const std::string& location) {
  Reply reply(status, "", "text/html");
  reply.headers.emplace_back("Location", location);
  return reply;
}

}  // namespace

FakeSignInSite::FakeSignInSite(std::string name) : FakeNode(std::move(name)) {
  route("GET", "/signin", [](const LoggedRequest&) {
    Reply reply = page(kStartTitle,
                       "<h1>Fake Site</h1><p><a href=\"/signin/login\">Sign in</a></p>"
                       "<form action=\"/signin/form\" method=\"post\"><input type=\"text\" name=\"user\" value=\"\">"
                       "<input type=\"submit\" value=\"Go\"></form>");
    reply.headers.emplace_back("Set-Cookie", "visit=1; Path=/");
    return reply;
  });
  route("GET", "/signin/login", [](const LoggedRequest&) {
    // The client resolves this relative Location against /signin/login, replacing the last
    // segment, and so reaches /signin/step2.
    Reply reply = redirect(302, "step2");
    reply.headers.emplace_back("Set-Cookie", "session=s3cr3t; Path=/; Secure; HttpOnly");
    return reply;
  });
  route("GET", "/signin/step2", [this](const LoggedRequest&) { return redirect(302, url("/signin/grant")); });
  route("GET", "/signin/grant", [](const LoggedRequest&) { return redirect(302, kDoneUrl); });
  route("GET", "/signin/deny", [](const LoggedRequest&) { return redirect(302, kErrorUrl); });
  route("POST", "/signin/form",
        [](const LoggedRequest& request) { return redirect(303, "/signin/welcome?user=" + request.field("user")); });
  route("GET", "/signin/welcome", [](const LoggedRequest&) { return page("Welcome", "<p>Signed in.</p>"); });
  route("GET", "/signin/chain/*", [](const LoggedRequest& request) {
    // /signin/chain/3 gives "3" and answers with Location "2", which resolves to /signin/chain/2.
    // Zero, a negative number or text without leading digits ends the chain, as strtol returns 0
    // for such text.
    const std::string left = request.path.substr(request.path.rfind('/') + 1);
    const long n = std::strtol(left.c_str(), nullptr, 10);
    if (n > 0) return redirect(302, std::to_string(n - 1));
    return page("End of chain", "<p>The end.</p>");
  });
  route("GET", "/signin/slow", [](const LoggedRequest&) { return page("Slow", "<p>At last.</p>"); });
  // Set up at construction, so a test need not install the hold itself.
  RouteScript held;
  held.hold = true;
  script("/signin/slow", held);
}

}  // namespace fakeservice
