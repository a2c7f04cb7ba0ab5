#pragma once

#include <memory>
#include <string>

// Announces a service on the local network by DNS-SD (through the system's Avahi daemon), so
// browsers and file managers there can find it by name.
//
// The announcement is a courtesy: with no daemon answering (a machine without one, a container)
// publishing logs one line and does nothing else, and the service itself carries on.
namespace net {

class ServicePublisher {
 public:
  ServicePublisher();
  // Withdraws the announcement.
  ~ServicePublisher();
  ServicePublisher(const ServicePublisher&) = delete;
  ServicePublisher& operator=(const ServicePublisher&) = delete;

  // Publishes `type` ("_http._tcp") on `port` under `name` (empty: the host's name). True when the
  // daemon took it; a later call replaces the earlier announcement.
  bool publish(const std::string& type, int port, const std::string& name = {});
  // Withdraws what was published; nothing when nothing was.
  void withdraw();
  bool isPublished() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
