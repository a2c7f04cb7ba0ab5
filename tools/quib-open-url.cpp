// The handler of the application's URL scheme on the desktop: the browser (through the desktop
// entry) runs it with the URL the site sent the user to, and it passes that URL to the running
// application over its socket in the private runtime folder.
//
//   quib-open-url URL
//
// Exit status 0 when the application took the URL, 1 when none was listening, 2 on bad usage.

#include <cstdio>
#include <string>

#include "platform/ui/URLSchemeHandoff.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quib-open-url URL\n");
    return 2;
  }
  const std::string url = argv[1];
  if (url.size() > ui::URLSchemeHandoff::kMaxURLBytes) {
    std::fprintf(stderr, "quib-open-url: the URL is longer than %zu bytes\n", ui::URLSchemeHandoff::kMaxURLBytes);
    return 2;
  }
  if (!ui::URLSchemeHandoff::sendURL(url)) {
    std::fprintf(stderr, "quib-open-url: the application is not running\n");
    return 1;
  }
  return 0;
}
