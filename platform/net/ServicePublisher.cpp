/*
 * Announces one service through an Avahi client that has a polling thread of its own. publish()
 * withdraws any earlier announcement, builds the poll, the client and the entry group in that
 * order, and starts the thread last. A failed step logs a line and tears down what exists through
 * Impl::close(), the path withdrawal and destruction take too.
 */
#include "platform/net/ServicePublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <unistd.h>

#include <climits>

#include "platform/foundation/Log.h"

namespace net {

struct ServicePublisher::Impl {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool published = false;

  // Stops the thread first, so that it handles no events while the group and client are freed; the
  // poll goes last because the client was built on it. The null checks and resets let it run on a
  // half-built set or twice in a row.
  void close() {
    if (poll) avahi_threaded_poll_stop(poll);
    if (group) avahi_entry_group_free(group);
    group = nullptr;
    if (client) avahi_client_free(client);
    client = nullptr;
    if (poll) avahi_threaded_poll_free(poll);
    poll = nullptr;
    published = false;
  }
};

ServicePublisher::ServicePublisher() : impl_(std::make_unique<Impl>()) {}

ServicePublisher::~ServicePublisher() { withdraw(); }

bool ServicePublisher::publish(const std::string& type, int port, const std::string& name) {
  withdraw();
  std::string shown = name;
  if (shown.empty()) {
    // Zeroed, with the last byte held back from gethostname(), so the name ends in a zero even
    // when cut.
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    shown = host;
  }
  Impl& d = *impl_;
  d.poll = avahi_threaded_poll_new();
  int error = 0;
  if (d.poll) {
    // No flags: with no daemon the client fails at once instead of waiting for one to appear.
    d.client = avahi_client_new(avahi_threaded_poll_get(d.poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  }
  if (!d.client) {
    FOUNDATION_LOG("service %s on port %d not announced: %s", type.c_str(), port,
                   d.poll ? avahi_strerror(error) : "no poll");
    d.close();
    return false;
  }
  d.group = avahi_entry_group_new(d.client, nullptr, nullptr);
  if (!d.group ||
      avahi_entry_group_add_service(d.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), shown.c_str(),
                                    type.c_str(), nullptr, nullptr, static_cast<uint16_t>(port), nullptr) < 0 ||
      avahi_entry_group_commit(d.group) < 0) {
    // The error is read before close() frees the client that holds it.
    FOUNDATION_LOG("service %s on port %d not announced: %s", type.c_str(), port,
                   avahi_strerror(avahi_client_errno(d.client)));
    d.close();
    return false;
  }
  // Started only now, so the set-up above needs no poll lock.
  avahi_threaded_poll_start(d.poll);
  d.published = true;
  return true;
}

void ServicePublisher::withdraw() { impl_->close(); }

bool ServicePublisher::isPublished() const { return impl_->published; }

}  // namespace net
