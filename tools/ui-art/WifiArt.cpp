// The library's Wi-Fi backup art: the hint shown when the device is on no network.

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

void wifiHint(GraphicsContext& g) {
  const Point c{300, 150};  // the dot; the arcs rise above it
  g.setStrokeColor(kSteel);
  g.setLineWidth(14);
  for (int i = 1; i <= 3; ++i) {
    g.beginPath();
    g.addArc(c, 36.0f * i, kPi * 1.25f, kPi * 1.75f, true);
    g.strokePath();
  }
  disc(g, c, 12, kSteel);
  line(g, {c.x - 70, c.y + 4}, {c.x + 70, c.y - 120}, 10, kRed);
  text(g, "No Wi-Fi network", Font::boldSystemFontOfSize(30), {0, 180, 600, 44}, kWhite);
  text(g, "Join the Wi-Fi your computer is on, then tap Refresh.", Font::systemFontOfSize(22), {0, 232, 600, 80},
       kWhite.withAlpha(0.75f));
}

void writeWifiArt() { save("wifi_no_network_hint.png", {600, 320}, wifiHint); }

const Area kWifi{"wifi", writeWifiArt};

}  // namespace
