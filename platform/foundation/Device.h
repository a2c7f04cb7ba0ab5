#pragma once

#include <optional>
#include <string>

namespace foundation {

// What kind of device the application runs as. A desktop has no idiom of its own, so it is a
// platform setting: KAPP_IDIOM=tablet|phone, or set by tests. The default is the tablet.
enum class Idiom { Phone, Tablet };

class Device {
 public:
  static Idiom idiom();
  static bool isTablet() { return idiom() == Idiom::Tablet; }
  // Overrides the idiom (nullopt returns to the environment's setting).
  static void setIdiom(std::optional<Idiom> idiom);

  // The hardware model identifier: the machine field of uname, unless KAPP_MACHINE or
  // setMachineName overrides it. Read afresh on every call.
  static std::string machineName();
  static void setMachineName(std::optional<std::string> name);
};

}  // namespace foundation
