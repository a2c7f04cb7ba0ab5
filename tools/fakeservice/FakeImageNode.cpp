/*
 * Serves fixed bytes by pairing a route, which builds the reply, with a route script when the body
 * must go out chunked.
 */
#include "tools/fakeservice/FakeImageNode.h"

#include <zlib.h>

namespace fakeservice {

std::string gzipBytes(const std::string& bytes) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflate() is called just once, with Z_FINISH, so the buffer must hold the whole stream from
  // the start; the unused tail is cut off by total_out.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

FakeImageNode::FakeImageNode(std::string name) : FakeNode(std::move(name)) {}

void FakeImageNode::serve(const std::string& path, std::string bytes, std::string contentType, Delivery delivery,
                          int status) {
  // Compressed once here, so each request gets the same stored bytes.
  if (delivery == Delivery::Gzip) bytes = gzipBytes(bytes);
  route("GET", path, [bytes, contentType, delivery, status](const LoggedRequest&) {
    Reply reply(status, bytes, contentType);
    if (delivery == Delivery::Gzip) reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
  });
  if (delivery == Delivery::NoLength) {
    // The script sets neither status nor body, so the handler above still supplies the reply and
    // only its transfer changes.
    RouteScript chunked;
    chunked.chunked = true;
    script(path, chunked);
  }
}

}  // namespace fakeservice
