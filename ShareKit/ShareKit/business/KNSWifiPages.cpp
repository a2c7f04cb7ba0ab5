/*
 * Builds the HTML of the movie listing, the plain link list and the player page as strings,
 * without touching disk or network. Each movie becomes one grid item and one list item, and the
 * joined markup goes into the web template through a small format filler. Both items link to the
 * player page with name, path and size in the query, and those values later come back as the
 * arguments of the player page. Text is escaped at the point where it is inserted, so callers pass
 * raw values; escaping beforehand would show the character references to the reader.
 */
#include "KNSWifiPages.h"

#include <cmath>

#include "KNSShareUitil.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HttpClient.h"

namespace wifipages {

namespace {

constexpr int kPlayerWidth = 702;
constexpr int kPlayerHeight = 460;

// Percent-encoding keeps a & or = inside a name from ending the query value: "A&B.MOV" travels as
// "A%26B.MOV". The result is not yet escaped for HTML; the callers do that for the whole link,
// separators included.
std::string playerLink(const MovieEntry& movie) {
  return "video.html?name=" + net::HttpClient::percentEncode(movie.name) +
         "&path=" + net::HttpClient::percentEncode(movie.path) + "&width=" + std::to_string(kPlayerWidth) +
         "&height=" + std::to_string(kPlayerHeight);
}

}  // namespace

std::string htmlEscape(const std::string& text) { return KNSShareUitil::xmlEscaped(text); }

// Works in a single pass, and inserted text is never scanned again, so a "%d" inside a movie name
// stays as it is. With the number 3, "100%% of %d" gives "100% of 3".
std::string fillTemplate(const std::string& format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A percent sign at the very end has no kind to read, so it is copied like an ordinary
    // character.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char kind = format[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if ((kind == 'd' || kind == '@') && next < arguments.size()) {
      // One counter serves both conversions, so the arguments must stand in the order of the
      // template. A %d that meets a text argument prints 0.
      const FormatArgument& argument = arguments[next++];
      out += kind == 'd' ? std::to_string(argument.integer.value_or(0)) : argument.text;
      ++i;
    } else {
      // Only the percent sign is copied here; the next turn copies the character after it. This
      // keeps CSS such as "width:50%;" in the template intact.
      out += c;
    }
  }
  return out;
}

std::string timeText(std::optional<double> seconds) {
  long long t = 0;
  // Not-a-number, infinite, zero and negative lengths stay at 0. The fraction is cut, not rounded:
  // 3725.9 becomes 3725 and prints "01 : 02 : 05".
  if (seconds && std::isfinite(*seconds) && *seconds > 0) t = static_cast<long long>(*seconds);
  return foundation::stringWithFormat("%02lld : %02lld : %02lld", t / 3600, (t % 3600) / 60, t % 60);
}

std::string sizeText(std::uint64_t bytes) {
  // 12345678 bytes give 12.345678 and print as "12.35".
  const float megabytes = static_cast<float>(bytes) / 1000.0f / 1000.0f;
  return foundation::stringWithFormat("%1.2f", static_cast<double>(megabytes));
}

std::string gridItem(const MovieEntry& movie) {
  // The escaping turns the & between query values into a character reference, which the browser
  // turns back before it follows the link.
  const std::string link = htmlEscape(playerLink(movie));
  const std::string thumbnail = htmlEscape(movie.thumbnail);
  return "<li>\t<a class=\"video_link\" href=\"" + link + "\"><img src=\"" + thumbnail + "\" src-l=\"" + thumbnail +
         "\" width=\"204\" height=\"151\" /><div class=\"video_frame\"></div><div class=\"playbtn\"></div></a>\t"
         "<p class=\"video_size\">Size:" +
         htmlEscape(movie.size) + "MB</p>\t<p class=\"video_time\">Time: " + htmlEscape(movie.time) +
         "</p>\t<p class=\"video_date\">Date: " + htmlEscape(movie.date) +
         "</p>\t<a class=\"button download_video\" href=\"" + htmlEscape(movie.path) + "\"></a></li>\n";
}

std::string listItem(const MovieEntry& movie, int position) {
  return "<li>\t<p><span class=\"item_no\">No." + std::to_string(position) +
         "</span><span class=\"video_date\">Date: " + htmlEscape(movie.date) +
         "</span><span class=\"video_time\">Time: " + htmlEscape(movie.time) +
         "</span><span class=\"video_size\">Size:" + htmlEscape(movie.size) +
         "MB</span></p>\t<a class=\"button watch_video\" href=\"" + htmlEscape(playerLink(movie)) +
         "\"></a>\t<a class=\"button download_video\" href=\"" + htmlEscape(movie.path) +
         "\"></a>\t<div class=\"hor_line\"></div></li>\n";
}

std::string moviePage(const std::string& pageTemplate, const std::vector<MovieEntry>& movies) {
  std::string grid;
  std::string list;
  for (const auto& movie : movies) grid += gridItem(movie);
  int position = 0;
  // Positions count from 1 in the order of the vector, the same order as the grid.
  for (const auto& movie : movies) list += listItem(movie, ++position);
  // The template has to ask for the count first, then the grid, then the list.
  return fillTemplate(pageTemplate, {FormatArgument::number(static_cast<long long>(movies.size())),
                                     FormatArgument::string(grid), FormatArgument::string(list)});
}

std::string linkList(const std::string& folder, const std::vector<std::string>& entries) {
  std::string page = "<html><body>";
  for (const auto& entry : entries) {
    // An empty folder adds no slash, since "/12.MOV" would point at the server's root instead of
    // beside the page.
    const std::string path = folder.empty() ? entry : folder + "/" + entry;
    page += "<a href=\"" + htmlEscape(path) + "\">" + htmlEscape(entry) + "</a><br/>";
  }
  return page + "</body></html>";
}

// Width and height are text from the query, so they are escaped like the name and path. The style,
// script and image links are relative and resolve against the address the page was requested
// under.
std::string playerPage(const std::string& name, const std::string& path, const std::string& width,
                       const std::string& height) {
  const std::string title = kPlayerPageTitle;
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n<title>" +
         title +
         "</title>\n"
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"style/reset.css\" />\n"
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"style/main.css\" />\n"
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"style/video.css\" />\n"
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"video-js.css\" />\n"
         "<script type=\"text/javascript\" src=\"script/video.js\"></script>\n"
         "</head>\n<body>\n"
         "<div id=\"header\" class=\"wrapper\"><a id=\"logo\" href=\"index.html\"><img src=\"img/logo.png\" alt=\"\" "
         "/></a><h1>" +
         title +
         "</h1></div>\n"
         "<div id=\"content\" class=\"wrapper\">\n"
         "<h3 class=\"content_wrapper\"><a href=\"index.html\">Home</a> &gt; " +
         htmlEscape(name) +
         "</h3>\n"
         "<div class=\"wrapper\" id=\"video_back\"><h3 class=\"video_wrapper\">" +
         htmlEscape(name) +
         "</h3>\n"
         "<div class=\"video_wrapper\" id=\"video_player\"><video id=\"example_video_1\" class=\"video-js "
         "vjs-default-skin\" controls=\"controls\" width=\"" +
         htmlEscape(width) + "\" height=\"" + htmlEscape(height) + "\" data-setup=\"{}\" src=\"" + htmlEscape(path) +
         "\"></video></div>\n</div>\n</div>\n</body>\n</html>\n";
}

}  // namespace wifipages
