#include "ui_remote/toolbar_choices.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <expected>

#include "builder_support.hpp"

namespace ui_remote {

namespace {

using builders::Held;
using builders::thenValue;
using Text = std::optional<QString>;

struct CodecFlags {
  bool vp8 = false, av1 = false, h264 = false, h265 = false;
};

// The peer's alternative codecs: an object of booleans, a missing member false.
std::expected<CodecFlags, QString> decodeCodecs(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (!doc.isObject()) return std::unexpected(error.error != QJsonParseError::NoError ? error.errorString()
                                                                                     : QStringLiteral("not an object"));
  const QJsonObject o = doc.object();
  CodecFlags flags;
  for (auto [name, flag] : {std::pair{"vp8", &flags.vp8}, std::pair{"av1", &flags.av1}, std::pair{"h264", &flags.h264},
                            std::pair{"h265", &flags.h265}}) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined()) continue;
    if (!v.isBool()) return std::unexpected(QStringLiteral("%1 is not a boolean").arg(QLatin1String(name)));
    *flag = v.toBool();
  }
  return flags;
}

}  // namespace

QFuture<RadioMenus<QString>> toolbarViewStyle(const SessionSnapshot& s, BridgeReads& reads,
                                              const ToolbarActionContext& c) {
  (void)s;
  Held held(c);
  auto choose = [held](const QString& value) {
    auto now = held.context();
    if (!now) return;
    builders::write(*now, "sessionSetViewStyle", [value](bridge::CorvellaImpl& impl, const QUuid& session) {
      return impl.sessionSetViewStyle(session, value);
    }).then([held] {
      auto again = held.context();
      auto* ffi = again ? again->ffi() : nullptr;
      if (ffi && ffi->canvasModel()) ffi->canvasModel()->updateViewStyle();
    });
  };
  RadioMenus<QString> out;
  out.reserve(3);
  for (const auto& [label, value] : {std::pair{QStringLiteral("Scale original"), QStringLiteral("original")},
                                     std::pair{QStringLiteral("Scale adaptive"), QStringLiteral("adaptive")},
                                     std::pair{QStringLiteral("Scale custom"), QStringLiteral("custom")}})
    out.push_back({c.w.translate(label), value, {}, choose});
  return thenValue(reads.sessionGetViewStyle(), Text(), "sessionGetViewStyle", [out = std::move(out)](const Text& style) mutable {
    for (auto& m : out) m.selectedValue = style.value_or(QString());
    return std::move(out);
  });
}

QFuture<RadioMenus<QString>> toolbarImageQuality(const SessionSnapshot& s, BridgeReads& reads,
                                                 const ToolbarActionContext& c, CustomQualityOpener openCustom) {
  (void)s;
  Held held(c);
  auto set = [held](const QString& value) {
    auto now = held.context();
    if (!now) return ui_core::ready_future();
    return builders::write(*now, "sessionSetImageQuality", [value](bridge::CorvellaImpl& impl, const QUuid& session) {
      return impl.sessionSetImageQuality(session, value);
    });
  };
  RadioMenus<QString> out;
  out.reserve(6);
  const bool uhd = c.w.vqkUhdAllowed();
  for (const auto& [label, value] : {std::pair{QStringLiteral("Native image quality"), QStringLiteral("native")},
                                     std::pair{QStringLiteral("4K image quality"), QStringLiteral("uhd")},
                                     std::pair{QStringLiteral("Good image quality"), QStringLiteral("best")},
                                     std::pair{QStringLiteral("Balanced"), QStringLiteral("balanced")},
                                     std::pair{QStringLiteral("Optimize reaction time"), QStringLiteral("low")}}) {
    if (!uhd && value == QLatin1String("uhd")) continue;
    out.push_back({c.w.translate(label), value, {}, set});
  }
  // Chosen again while selected, it still opens the dialog.
  out.push_back({c.w.translate(QStringLiteral("Custom")), QStringLiteral("custom"), {},
                 [held, set, openCustom = std::move(openCustom)](const QString& value) {
                   set(value);
                   auto now = held.context();
                   if (now && openCustom) openCustom(*now);
                 }});
  return thenValue(reads.sessionGetImageQuality(), Text(), "sessionGetImageQuality",
                   [out = std::move(out)](const Text& quality) mutable {
                     for (auto& m : out) m.selectedValue = quality.value_or(QString());
                     return std::move(out);
                   });
}

QFuture<RadioMenus<QString>> toolbarCodec(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c) {
  auto codecs = reads.sessionAlternativeCodecs();
  auto preference = reads.sessionGetOption(QStringLiteral("codec-preference"));
  Held held(c);
  const QString autoLabel = c.w.translate(QStringLiteral("Auto"));
  const QString format = s.codecFormat;
  auto build = [held, autoLabel, format](const QString& text, const QString& pref) {
        RadioMenus<QString> out;
        auto flags = decodeCodecs(text);
        if (!flags) {
          JVQ_DEBUG(kLogTarget, "Show Codec Preference err={}", flags.error().toStdString());
          return out;
        }
        if (!flags->vp8 && !flags->av1 && !flags->h264 && !flags->h265) return out;
        out.reserve(6);
        auto choose = [held](const QString& value) {
          auto now = held.context();
          if (!now) return;
          builders::write(*now, "sessionPeerOption", [value](bridge::CorvellaImpl& impl, const QUuid& session) {
            return impl.sessionPeerOption(session, QStringLiteral("codec-preference"), value);
          }).then([held] {
            if (auto again = held.context())
              builders::write(*again, "sessionChangePreferCodec", [](bridge::CorvellaImpl& impl, const QUuid& session) {
                return impl.sessionChangePreferCodec(session);
              });
          });
        };
        const QString first = pref == QLatin1String("auto") && !format.isEmpty()
                                  ? autoLabel + QStringLiteral(" (") + format + QLatin1Char(')')
                                  : autoLabel;
        out.push_back({first, QStringLiteral("auto"), pref, choose});
        for (const auto& [label, value, shown] :
             {std::tuple{QStringLiteral("VP8"), QStringLiteral("vp8"), flags->vp8},
              std::tuple{QStringLiteral("VP9"), QStringLiteral("vp9"), true},
              std::tuple{QStringLiteral("AV1"), QStringLiteral("av1"), flags->av1},
              std::tuple{QStringLiteral("H264"), QStringLiteral("h264"), flags->h264},
              std::tuple{QStringLiteral("H265"), QStringLiteral("h265"), flags->h265}})
          if (shown) out.push_back({label, value, pref, choose});
        return out;
  };
  return builders::thenValues([build](const QString& text, const Text& pref) { return build(text, pref.value_or(QString())); },
                              builders::settled(codecs, QString(), "sessionAlternativeCodecs"),
                              builders::settled(preference, Text(), "sessionGetOption"));
}

QFuture<RadioMenus<int>> toolbarFrameRate(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c) {
  if (reads.versionCmp(s.pi.version, QStringLiteral("1.2.0")) < 0) return QtFuture::makeReadyFuture(RadioMenus<int>());
  auto publicServer = reads.mainIsUsingPublicServer();
  auto fps = reads.sessionGetOption(QStringLiteral("custom-fps"));
  auto quality = reads.sessionGetImageQuality();
  Held held(c);
  const bool direct = s.directConnection;
  auto build = [held, direct](bool pub, const Text& stored, const Text& quality) {
        const int max = pub && !direct ? kMaxRelayedPublicFps : kMaxFps;
        bool ok = false;
        int current = stored.value_or(QString()).toInt(&ok);
        if (!ok || current < kMinFps || current > kMaxFps) current = quality == QStringLiteral("custom") ? 60 : 30;
        current = std::min(current, max);
        std::vector<int> rates{30, current};
        if (max >= 60) rates.push_back(60);
        if (max >= 120) rates.push_back(120);
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        auto choose = [held](const int& rate) {
          if (auto now = held.context())
            builders::write(*now, "sessionSetCustomFps", [rate](bridge::CorvellaImpl& impl, const QUuid& session) {
              return impl.sessionSetCustomFps(session, rate);
            });
        };
        RadioMenus<int> out;
        out.reserve(rates.size());
        for (int rate : rates) out.push_back({QString::number(rate) + QStringLiteral(" fps"), rate, current, choose});
        return out;
  };
  return builders::thenValues(build, builders::settled(publicServer, false, "mainIsUsingPublicServer"),
                              builders::settled(fps, Text(), "sessionGetOption"),
                              builders::settled(quality, Text(), "sessionGetImageQuality"));
}

}  // namespace ui_remote
