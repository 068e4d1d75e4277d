#include "ui_peers/peer_visual.hpp"

namespace ui_peers {

VqkPeerVisual VqkPeerVisual::forPlatform(const QString& platform) {
  const QString p = platform.toLower();
  if (p.contains(QLatin1String("windows")))
    return {QStringLiteral("Windows"), QStringLiteral("assets/win.svg"), QStringLiteral("#E8F1FB"), QStringLiteral("#17283D")};
  if (p.contains(QLatin1String("mac")) || p == QLatin1String("osx"))
    return {QStringLiteral("Mac"), QStringLiteral("assets/mac.svg"), QStringLiteral("#ECEEF2"), QStringLiteral("#2A2D34")};
  if (p.contains(QLatin1String("linux")))
    return {QStringLiteral("Linux"), QStringLiteral("assets/linux.svg"), QStringLiteral("#ECEFEF"), QStringLiteral("#252F30")};
  if (p.contains(QLatin1String("android")))
    return {QStringLiteral("Android"), QStringLiteral("assets/android.svg"), QStringLiteral("#ECF1ED"), QStringLiteral("#26332A")};
  if (p.contains(QLatin1String("ios")) || p.contains(QLatin1String("ipad")))
    return {QStringLiteral("iOS"), QString(), QStringLiteral("#ECEEF2"), QStringLiteral("#2A2D34")};
  return {QStringLiteral("Desktop"), QString(), QStringLiteral("#EEF0F3"), QStringLiteral("#292D34")};
}

}  // namespace ui_peers
