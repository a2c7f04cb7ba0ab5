#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pages of the Wi-Fi backup: the movie listing made from the web template, the plain link
// list and the player page. Everything they insert that comes from file names, paths or dates is
// escaped for HTML, and the values of the links' queries are percent-encoded, so a name can
// neither break the markup nor change a link.
namespace wifipages {

// Text for an HTML text node or a quoted attribute: & < > " ' as character references.
std::string htmlEscape(const std::string& text);

// Fills a format text that knows only %d (the next integer), %@ (the next text) and %% (a
// percent sign), in argument order. Any other conversion, or one without its argument, is left
// as it stands.
struct FormatArgument {
  std::optional<long long> integer;
  std::string text;
  static FormatArgument number(long long value) { return {value, {}}; }
  static FormatArgument string(std::string value) { return {std::nullopt, std::move(value)}; }
};
std::string fillTemplate(const std::string& format, const std::vector<FormatArgument>& arguments);

// "%02d : %02d : %02d" of the whole seconds; none (a movie whose length can't be read) gives
// "00 : 00 : 00".
std::string timeText(std::optional<double> seconds);
// The size in bytes as megabytes of 1000 * 1000, "%1.2f".
std::string sizeText(std::uint64_t bytes);

// What one listed movie shows.
struct MovieEntry {
  std::string name;       // the file name, "12.MOV"
  std::string path;       // relative to the document root, "captured_movies/12.MOV"
  std::string thumbnail;  // relative to the document root, or "#"
  std::string size;       // sizeText
  std::string time;       // timeText
  std::string date;       // the share kit's date text
};

std::string gridItem(const MovieEntry& movie);
std::string listItem(const MovieEntry& movie, int position);
// The movie page: the template filled with the count, the grid markup and the list markup.
std::string moviePage(const std::string& pageTemplate, const std::vector<MovieEntry>& movies);
// The plain page of one link per entry: `folder` is relative to the document root.
std::string linkList(const std::string& folder, const std::vector<std::string>& entries);

inline constexpr const char* kPlayerPageTitle = "Quib Movie";
// The player page for the query's values (already decoded), each escaped here.
std::string playerPage(const std::string& name, const std::string& path, const std::string& width,
                       const std::string& height);

}  // namespace wifipages
