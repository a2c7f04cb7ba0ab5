/*
 * Answers which idiom and hardware model the application runs as. Both follow the same order: a
 * value set in the process, then an environment variable, then a fallback. One mutex guards the
 * two overrides and is released before the environment is read.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace foundation {

namespace {

std::mutex g_mutex;
std::optional<Idiom> g_idiom;
std::optional<std::string> g_machine;

}  // namespace

Idiom Device::idiom() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_idiom) return *g_idiom;
  }
  const char* env = std::getenv("KAPP_IDIOM");
  // The match is exact: "phone" gives the phone, while "Phone", an empty value or an unset
  // variable gives the tablet.
  if (env && std::strcmp(env, "phone") == 0) return Idiom::Phone;
  return Idiom::Tablet;
}

void Device::setIdiom(std::optional<Idiom> idiom) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_idiom = idiom;
}

std::string Device::machineName() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_machine) return *g_machine;
  }
  if (const char* env = std::getenv("KAPP_MACHINE"); env && *env) return env;
  struct utsname info {};
  if (uname(&info) != 0) return "";
  return info.machine;
}

void Device::setMachineName(std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_machine = std::move(name);
}

}  // namespace foundation
