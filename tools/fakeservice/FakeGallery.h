#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/fakeservice/FakeService.h"

// The gallery's share methods on a FakeService's "SRS" node, as the share kit calls them: each
// method answers as the test scripts it, and the parameters of every call that reached the node
// are kept per method. Also the "GC" photo upload answering with a photo id.

namespace fakeservice {

class FakeGallery {
 public:
  explicit FakeGallery(FakeService& service) : service_(service) {}

  // The whole reply of `method` on "SRS" from now on.
  void script(const std::string& method, foundation::Value reply);
  // {"rst":"ok","data":<data>}: what the kit reads a job's outcome from.
  static foundation::Value okReply(foundation::Value data);
  // A refusal: {"rst":"fail","error_code":<code>,"err_msg":<message>}.
  static foundation::Value refusedReply(const std::string& code, const std::string& message);

  // The parameters (the envelope's "params" element) of each call of `method`, in arrival order.
  std::vector<foundation::Value> params(const std::string& method) const;
  // The method names of the calls that reached "SRS", in arrival order.
  std::vector<std::string> methods() const;

  // The "GC" photo upload answers {"rst":"ok","photo_id":<id>,"data":[{"photo_id":<id>}]} (with
  // `status` 200) whatever the form, which stays logged on the node.
  void answerPhotoUploads(const std::string& photoId, int status = 200);

 private:
  FakeService& service_;
};

}  // namespace fakeservice
