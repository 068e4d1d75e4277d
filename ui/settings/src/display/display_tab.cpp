#include "display_tab.hpp"

#include <QPointer>

#include <algorithm>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "display_rules.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

using ui_abi::Op;

namespace {

// An asynchronous write of the core, done at once when the bridge refuses it (logged).
template <class F>
QFuture<void> write(ui_core::WindowContext& w, Op op, F&& call) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  try {
    return call(*impl);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} failed: {}", ui_abi::spec(op).method, e.what());
    return QtFuture::makeReadyFuture();
  }
}

template <class F>
QString read(ui_core::WindowContext& w, Op op, F&& call) {
  auto* impl = w.ffi().impl();
  return impl ? bridge::call_guarded(op, [&] { return call(*impl); }) : QString();
}

QString user_default(ui_core::WindowContext& w, const QString& key) {
  return read(w, Op::mainGetUserDefaultOption, [&](auto& i) { return i.mainGetUserDefaultOption(key); });
}

const QString kViewStyle = QStringLiteral("view_style"), kScrollStyle = QStringLiteral("scroll_style"),
              kEdgeThickness = QStringLiteral("edge-scroll-edge-thickness"),
              kImageQuality = QStringLiteral("image_quality"), kCustomQuality = QStringLiteral("custom_image_quality"),
              kCustomFps = QStringLiteral("custom-fps"), kCodec = QStringLiteral("codec-preference"),
              kTrackpadSpeed = QStringLiteral("trackpad-speed"), kPrivacyImpl = QStringLiteral("privacy-mode-impl-key");

}  // namespace

QString getOtherDefaultSettingOption(ui_core::WindowContext& w, const QString& key) {
  return key == kTerminalClipboardWrite ? w.localOption(key) : user_default(w, key);
}

QFuture<void> setOtherDefaultSettingOption(ui_core::WindowContext& w, const QString& key, const QString& value) {
  if (key == kTerminalClipboardWrite) {
    const QString flag = value == QLatin1String("Y") ? QStringLiteral("Y") : QStringLiteral("N");
    return write(w, Op::mainSetLocalOption, [&](auto& i) { return i.mainSetLocalOption(key, flag); });
  }
  return write(w, Op::mainSetUserDefaultOption, [&](auto& i) { return i.mainSetUserDefaultOption(key, value); });
}

bool isOtherDefaultSettingReadOnly(ui_core::WindowContext& w, const QString& key) {
  auto* impl = w.ffi().impl();
  const bool disabled =
      impl && bridge::call_guarded(Op::isDisableSettings, [&] { return impl->isDisableSettings(); });
  return other_read_only(key, w.isOptionFixed(key), disabled);
}

TrackpadSpeedRow::TrackpadSpeedRow(ui_core::TimerFactory& timers, int shown, std::function<void(int)> taken,
                                   WriteGate gate)
    : taken_(std::move(taken)),
      gate_(std::move(gate)),
      widget_(std::make_unique<ui_core::TrackpadSpeedWidget>(timers, std::make_shared<int>(shown))) {
  connect(widget_.get(), &ui_core::TrackpadSpeedWidget::changed, this, &TrackpadSpeedRow::changed);
}

void TrackpadSpeedRow::moveSlider(double v) {
  if (gate_ && !gate_()) return;
  widget_->moveSlider(v);
  taken_(widget_->value());
}

void TrackpadSpeedRow::updateTextValue(const QString& text) { widget_->updateTextValue(text); }

void TrackpadSpeedRow::submitTextValue(const QString& text) {
  if (gate_ && !gate_()) return;
  bool number = false;
  (void)text.toInt(&number);
  widget_->submitTextValue(text);
  if (number) taken_(widget_->value());
}

DisplayTabState::DisplayTabState(SettingsPageState& page)
    : SettingsTabState(page, false, QString()),
      quality_(window().timers(), ui_core::kValueControlQuietMs, 0.0,
               [this](const double& v) { store(kCustomQuality, real_text(v), false); }),
      fps_(window().timers(), ui_core::kValueControlQuietMs, 0.0,
           [this](const double& v) { store(kCustomFps, real_text(v), false); }),
      speed_(window().timers(), ui_core::kValueControlQuietMs, 0,
             [this](const int& v) { store(kTrackpadSpeed, QString::number(v), false); }) {
  rebuild();
}

// A value still waiting when the page closes is stored now rather than lost.
DisplayTabState::~DisplayTabState() {
  quality_.flush();
  fps_.flush();
  speed_.flush();
}

QString DisplayTabState::stored(const QString& key) const { return user_default(window(), key); }

bool DisplayTabState::fixed(const QString& key) const { return window().isOptionFixed(key); }

void DisplayTabState::store(const QString& key, const QString& value, bool rebuild_after) {
  QFuture<void> done = write(window(), Op::mainSetUserDefaultOption,
                             [&](auto& i) { return i.mainSetUserDefaultOption(key, value); });
  if (!rebuild_after) return;
  bridge::when_done(
      done, this, [this] { rebuild(); },
      [this](const std::exception& e) {
        JVQ_WARN(kLogTarget, "user default write failed: {}", e.what());
        rebuild();
      });
}

void DisplayTabState::radios(SettingsCard& card, const QString& key,
                             const std::vector<std::pair<QString, QString>>& choices, const QString& current,
                             bool enabled) {
  for (const auto& [value, label] : choices) {
    std::function<void()> pick;
    if (enabled) pick = [this, key, value] { store(key, value, true); };
    card.add<RadioRow>(translate(label), value == current, std::move(pick), gate()).setObjectName(key + ":" + value);
  }
}

void DisplayTabState::build(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  viewStyle(cards);
  scrollStyle(cards);
  imageQuality(cards);
  codec(cards);
  trackpadSpeed(cards);
  privacyModeImpl(cards);
  other(cards);
}

void DisplayTabState::viewStyle(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("viewStyle"), QStringLiteral("Default View Style"));
  radios(c, kViewStyle,
         {{QStringLiteral("original"), QStringLiteral("Scale original")},
          {QStringLiteral("adaptive"), QStringLiteral("Scale adaptive")}},
         stored(kViewStyle), !fixed(kViewStyle));
}

void DisplayTabState::scrollStyle(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("scrollStyle"), QStringLiteral("Default Scroll Style"));
  const QString current = stored(kScrollStyle);
  radios(c, kScrollStyle,
         {{QStringLiteral("scrollauto"), QStringLiteral("ScrollAuto")},
          {QStringLiteral("scrollbar"), QStringLiteral("Scrollbar")},
          {QStringLiteral("scrolledge"), QStringLiteral("ScrollEdge")}},
         current, !fixed(kScrollStyle));
  if (current != QLatin1String("scrolledge")) return;
  // A stored thickness out of range shows at the nearest end; only a move writes.
  const double thickness = std::clamp(stored_real(stored(kEdgeThickness), kDefaultEdgeThickness),
                                      ui_core::EdgeThicknessControl::kMin, ui_core::EdgeThicknessControl::kMax);
  std::function<void(double)> moved;
  if (!fixed(kEdgeThickness))
    moved = [this, gate = gate()](double v) {
      // Stored at every move; the row is not rebuilt under the pointer that drags it.
      if (gate()) store(kEdgeThickness, QString::number(ui_core::roundHalfAway(v)), false);
    };
  c.add<ControlRow>(kEdgeThickness, QStringLiteral("DisplayEdgeThicknessRow.qml"),
                    std::make_unique<ui_core::EdgeThicknessControl>(thickness, std::move(moved)));
}

void DisplayTabState::imageQuality(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("imageQuality"), QStringLiteral("Default Image Quality"));
  const QString current = stored(kImageQuality);
  radios(c, kImageQuality,
         {{QStringLiteral("best"), QStringLiteral("Good image quality")},
          {QStringLiteral("balanced"), QStringLiteral("Balanced")},
          {QStringLiteral("low"), QStringLiteral("Optimize reaction time")},
          {QStringLiteral("custom"), QStringLiteral("Custom")}},
         current, !fixed(kImageQuality));
  if (current == QLatin1String("custom")) {
    // The waiting values, where a move is still to be stored, else what the store holds.
    ui_core::CustomImageQualityWidget::Inputs in;
    in.quality = quality_.pending() ? quality_.value() : stored_real(stored(kCustomQuality), kDefaultCustomQuality);
    in.fps = fps_.pending() ? fps_.value() : stored_real(stored(kCustomFps), kDefaultCustomFps);
    // The control's own handlers stand for "may change"; the tab's debouncers store.
    if (!fixed(kCustomQuality)) in.onQuality = [](double) {};
    if (!fixed(kCustomFps)) in.onFps = [](double) {};
    in.showFps = true;
    in.showMore = true;
    auto widget = ui_core::customImageQualityWidget(window().timers(), std::move(in),
                                                    [this](const QString& k) { return translate(k); });
    if (!quality_.pending()) quality_.reset(widget->quality());
    if (!fps_.pending()) fps_.reset(widget->fps());
    ui_core::CustomImageQualityWidget* raw = widget.get();
    connect(raw, &ui_core::CustomImageQualityWidget::changed, this, [this, raw, gate = gate()] {
      if (!gate()) return;
      if (raw->qualityEnabled()) quality_.set(raw->quality());
      if (raw->fpsEnabled()) fps_.set(raw->fps());
    });
    c.add<ControlRow>(kCustomQuality, QStringLiteral("DisplayQualityRow.qml"), std::move(widget));
  }
  add_note(c, QStringLiteral("qualityTip"), translate(QStringLiteral("vqk-quality-adaptive-tip")));
}

void DisplayTabState::codec(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("codec"), QStringLiteral("Default Codec"));
  const QString hw = read(window(), Op::mainSupportedHwdecodings, [](auto& i) { return i.mainSupportedHwdecodings(); });
  std::vector<std::pair<QString, QString>> choices;
  for (const auto& ch : codec_choices(hw)) choices.emplace_back(ch.value, ch.label);
  radios(c, kCodec, choices, stored(kCodec), !fixed(kCodec));
}

void DisplayTabState::trackpadSpeed(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("trackpadSpeed"), QStringLiteral("Default trackpad speed"));
  const int stored_speed = stored_int(stored(kTrackpadSpeed), kDefaultTrackpadSpeed);
  // Out of range shows clamped; the debouncer holds what is stored, so a move to the
  // shown end still writes.
  if (!speed_.pending()) speed_.reset(stored_speed);
  const int shown = std::clamp(speed_.value(), ui_core::TrackpadSpeedWidget::kMin, ui_core::TrackpadSpeedWidget::kMax);
  c.add<ControlRow>(kTrackpadSpeed, QStringLiteral("DisplayTrackpadRow.qml"),
                    std::make_unique<TrackpadSpeedRow>(
                        window().timers(), shown, [this](int v) { speed_.set(v); }, gate()));
}

void DisplayTabState::privacyModeImpl(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  const auto impls = privacy_mode_impls(
      read(window(), Op::mainSupportedPrivacyModeImpls, [](auto& i) { return i.mainSupportedPrivacyModeImpls(); }));
  if (!impls) return;
  auto& c = card(cards, QStringLiteral("privacyMode"), QStringLiteral("Privacy mode"));
  QString current = window().optionSync(kPrivacyImpl);
  if (current.isEmpty())
    current = read(window(), Op::mainDefaultPrivacyModeImpl, [](auto& i) { return i.mainDefaultPrivacyModeImpl(); });
  for (const auto& impl : *impls) {
    const QString key = impl.value;
    c.add<RadioRow>(
         translate(impl.label), key == current,
         [this, key] {
           QFuture<void> done =
               write(window(), Op::mainSetOption, [&](auto& i) { return i.mainSetOption(kPrivacyImpl, key); });
           bridge::when_done(done, this, [this] { rebuild(); }, [this](const std::exception&) { rebuild(); });
         },
         gate())
        .setObjectName(kPrivacyImpl + ":" + key);
  }
}

void DisplayTabState::other(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("other"), QStringLiteral("Other Default Options"));
  QPointer<ui_core::WindowContext> w(&window());
  const bool custom = window().isCustomClient();
  for (const auto& [label, key] : otherDefaultSettings()) {
    OptionCheckBox::Options o;
    o.enabled = !isOtherDefaultSettingReadOnly(window(), key);
    o.optGetter = [w, key] { return w && getOtherDefaultSettingOption(*w, key) == QLatin1String("Y"); };
    o.optSetter = [w, custom](const QString& k, bool on) {
      if (!w) return QtFuture::makeReadyFuture();
      return setOtherDefaultSettingOption(*w, k, on ? QStringLiteral("Y") : other_off_value(k, custom));
    };
    o.update = [this](bool) { rebuild(); };
    c.add<OptionCheckBox>(window(), translate(label), key, std::move(o), gate());
  }
}

std::unique_ptr<QObject> make_display_tab(SettingsPageState& page) { return std::make_unique<DisplayTabState>(page); }

}  // namespace ui_settings
