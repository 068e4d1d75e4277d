/*
 * Offers the sizes a peer's display can take and sends the chosen one to the peer. Session state
 * is first copied into a ResolutionView snapshot; the free functions decide from that snapshot
 * alone what to show, and items() turns the answers into entries. A chosen radio entry passes
 * through onChanged, which remembers and parses it, while the original-size and fit-local entries
 * go straight to changeResolution. The request is asynchronous, and a delayed window refit follows
 * only if the display has the requested size by then.
 */
#include "ui_remote/resolutions_menu.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>

#include <cmath>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/state_global.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/session_snapshot.hpp"

namespace ui_remote {

using ui_models::Resolution;

namespace {

// The group value of the custom entry, next to values such as "1920x1080". Remembered choices are
// compared with it too, so it must never read as a size.
const QString kCustom = QStringLiteral("custom");
// Caps a typed side at 9999, which also keeps toInt in typedSide from overflowing.
constexpr int kMaxTypedDigits = 4;

// The refit after a resolution change belongs to the session's page: it goes with it, and
// a newer change replaces it.
struct PendingRefit : QObject {
  std::unique_ptr<ui_core::Timer> timer;
};

// Takes plain ASCII digits only: "0800" gives 800, while "", "0", "-5", "16x0" and "10000" give
// nothing.
std::optional<int> typedSide(const QString& t) {
  if (t.isEmpty() || t.size() > kMaxTypedDigits) return std::nullopt;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  const int v = t.toInt();
  return v > 0 ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

// Divides the display rectangle by its scale and drops the fraction: 1920 wide at scale 1.5 gives
// 1280. Without a rectangle the size is unknown, not zero.
std::optional<Resolution> ResolutionView::currentSize() const {
  if (!rect) return std::nullopt;
  return Resolution{static_cast<int>(rect->width() / scale), static_cast<int>(rect->height() / scale)};
}

// The plain "x" matters: onChanged splits the value at it to get the two sides back.
QString resolutionText(const Resolution& r) {
  return QString::number(r.width) + QLatin1Char('x') + QString::number(r.height);
}

// For display only. Text with the multiplication sign no longer splits in onChanged, so it must
// not be used as a group value.
QString resolutionDisplayText(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('x'), QChar(0x00D7));
}

// Expects an object such as {"w":1920,"h":1080}. Empty text and sides outside 1 to kMaxDisplaySide
// give nothing silently; text that is not a JSON object is logged as well.
std::optional<Resolution> localResolutionOf(const QString& mainDisplay) {
  if (mainDisplay.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(mainDisplay.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    JVQ_WARN(kLogTarget, "Failed to decode {}, {}", mainDisplay.toStdString(),
             error.errorString().toStdString());
    return std::nullopt;
  }
  const auto w = ui_models::wholeNumber(doc.object().value(QLatin1String("w")));
  const auto h = ui_models::wholeNumber(doc.object().value(QLatin1String("h")));
  if (!w || !h || *w <= 0 || *h <= 0 || *w > ui_models::kMaxDisplaySide ||
      *h > ui_models::kMaxDisplaySide)
    return std::nullopt;
  return Resolution{*w, *h};
}

// One listed size leaves nothing to choose, but a virtual display also has the custom entry, so it
// qualifies even with an empty list.
bool resolutionsMenuShown(const ResolutionView& v) {
  return v.keyboard && (v.isVirtual || v.resolutions.size() > 1) && v.currentDisplay != -1;
}

// A virtual display takes the local size as it is; any other must list exactly that size. With a
// local 2560x1440 and only 1920x1080 listed, there is no best fit.
std::optional<Resolution> bestFitResolution(const ResolutionView& v) {
  if (!v.localResolution) return std::nullopt;
  if (v.isVirtual) return v.localResolution;
  for (const Resolution& r : v.resolutions)
    if (r == *v.localResolution) return r;
  return std::nullopt;
}

// Also true when no best fit exists, because items() negates this to decide whether to show the
// fit-local entry.
bool isRemoteResolutionFitLocal(const ResolutionView& v) {
  const auto best = bestFitResolution(v);
  if (!best) return true;
  const auto size = v.currentSize();
  return size && *size == *best;
}

// Of the remembered values only the custom one counts; otherwise the selection follows the
// display's actual size. An unknown size becomes "0x0".
QString resolutionGroupValue(const ResolutionView& v) {
  if (v.lastGroupValue == kCustom) return kCustom;
  return resolutionText(v.currentSize().value_or(Resolution{0, 0}));
}

std::optional<Resolution> customResolutionOf(const QString& width, const QString& height) {
  const auto w = typedSide(width), h = typedSide(height);
  if (!w || !h) return std::nullopt;
  return Resolution{*w, *h};
}

ResolutionsMenu::ResolutionsMenu(QString id, ui_models::FFI& ffi, WindowRefit refit)
    : id_(std::move(id)), ffi_(&ffi), refit_(std::move(refit)) {}

// Uses only what the session already holds, plus the local size kept by the last view() or
// items(). With the session gone, just the id is filled in.
ResolutionView ResolutionsMenu::current() const {
  ResolutionView v;
  v.id = id_;
  if (!ffi_) return v;
  const ui_models::FfiModel& m = *ffi_->ffiModel();
  v.currentDisplay = m.pi.currentDisplay;
  v.resolutions = m.pi.resolutions;
  v.rect = m.displaysRect();
  v.scale = m.pi.scaleOfDisplay(v.currentDisplay);
  if (const auto d = m.pi.tryGetDisplayIfNotAllDisplay()) {
    v.hasDisplay = true;
    v.originalWidth = d->originalWidth;
    v.originalHeight = d->originalHeight;
  }
  v.isVirtual = m.isVirtualDisplayResolution();
  v.originalSet = m.isOriginalResolutionSet();
  v.atOriginal = m.isOriginalResolution();
  v.keyboard = m.keyboard();
  v.localResolution = local_;
  v.lastGroupValue = ffi_->window().state().getLastResolutionGroupValue(id_, v.currentDisplay);
  return v;
}

ResolutionView ResolutionsMenu::view(BridgeReads& reads) const {
  ResolutionView v = current();
  // On Wayland the core cannot say; the window's own screen is the local display then.
  if (reads.mainCurrentIsWayland()) {
    if (ffi_ && ffi_->window().attachedWindow())
      if (QScreen* s = ffi_->window().attachedWindow()->screen())
        v.localResolution = Resolution{s->geometry().width(), s->geometry().height()};
  } else {
    v.localResolution = localResolutionOf(reads.mainGetMainDisplay());
  }
  // view() is const but keeps the local size for later current() calls, so a ResolutionsMenu must
  // not be declared const.
  const_cast<ResolutionsMenu*>(this)->local_ = v.localResolution;
  return v;
}

ResolutionsMenu::Items ResolutionsMenu::items(const ResolutionView& v) {
  Items out;
  if (!ffi_) return out;
  auto& w = ffi_->window();
  out.title = w.translate(QStringLiteral("Resolution"));
  out.shown = resolutionsMenuShown(v);
  if (!out.shown) return out;
  local_ = v.localResolution;
  out.showOriginal = v.originalSet && !v.atOriginal;
  out.showFitLocal = !isRemoteResolutionFitLocal(v);
  out.groupValue = resolutionGroupValue(v);
  // The fields are seeded once, when the menu is first shown, so rebuilding the items does not
  // overwrite what the user has typed.
  if (!custom_made_) {
    custom_made_ = true;
    const auto size = v.currentSize();
    custom_width_ = size ? QString::number(size->width) : QString();
    custom_height_ = size ? QString::number(size->height) : QString();
  }
  QPointer<ResolutionsMenu> self(this);
  const Resolution original{v.originalWidth, v.originalHeight};
  if (v.hasDisplay) out.originalResolution = original;
  out.local = v.localResolution.value_or(Resolution{0, 0});
  if (v.hasDisplay && std::find(v.resolutions.begin(), v.resolutions.end(), original) !=
                          v.resolutions.end()) {
    TTextMenu m;
    m.label = w.translate(QStringLiteral("resolution_original_tip")) + QLatin1Char(' ') +
              resolutionText(original);
    m.action = [self, original] {
      if (self) self->changeResolution(original.width, original.height);
    };
    out.original = std::move(m);
  }
  out.fitLocal.label = w.translate(QStringLiteral("resolution_fit_local_tip")) +
                       QLatin1Char(' ') +
                       resolutionText(v.localResolution.value_or(Resolution{0, 0}));
  // The snapshot is captured by value, so the best fit is worked out from the state the entry was
  // built with. The remembered group value stays untouched.
  out.fitLocal.action = [self, v] {
    if (!self) return;
    if (const auto best = bestFitResolution(v)) self->changeResolution(best->width, best->height);
  };
  auto choose = [self](const QString& value) {
    if (self) self->onChanged(value);
  };
  if (v.isVirtual)
    out.custom = TRadioMenu<QString>{w.translate(QStringLiteral("resolution_custom_tip")),
                                     kCustom, out.groupValue, choose};
  // The original entry may be built and yet hidden when the display is already at that size, so
  // both conditions are needed here.
  out.divider = (out.original && out.showOriginal) || out.showFitLocal || out.custom;
  for (const Resolution& r : v.resolutions) {
    const QString text = resolutionText(r);
    out.resolutions.push_back(TRadioMenu<QString>{text, text, out.groupValue, choose});
  }
  return out;
}

void ResolutionsMenu::setCustomWidth(const QString& t) {
  if (t == custom_width_) return;
  custom_width_ = t;
  emit changed();
}

void ResolutionsMenu::setCustomHeight(const QString& t) {
  if (t == custom_height_) return;
  custom_height_ = t;
  emit changed();
}

void ResolutionsMenu::onChanged(const std::optional<QString>& value) {
  if (!ffi_) return;
  const ResolutionView v = current();
  if (v.currentDisplay == -1) return;
  // Stored before parsing, so the custom entry stays selected even when the typed fields turn out
  // invalid. An empty value is stored too, but requests nothing.
  ffi_->window().state().setLastResolutionGroupValue(id_, v.currentDisplay, value);
  if (!value) return;
  std::optional<Resolution> wanted;
  if (*value == kCustom) {
    wanted = customResolutionOf(custom_width_, custom_height_);
    // A side of 0 or none is no resolution the peer could take.
    if (!wanted) {
      ffi_->window().toasts().show(ffi_->window().translate(QStringLiteral("Invalid format")),
                                   ui_core::ToastKind::Error);
      return;
    }
  } else {
    const QStringList parts = value->split(QLatin1Char('x'));
    if (parts.size() == 2) wanted = customResolutionOf(parts[0], parts[1]);
    if (!wanted) return;
  }
  // Choosing the size the display already has sends no request and starts no refit.
  if (wanted == v.currentSize()) return;
  changeResolution(wanted->width, wanted->height);
}

void ResolutionsMenu::changeResolution(int width, int height) {
  if (!ffi_) return;
  const int display = ffi_->ffiModel()->pi.currentDisplay;
  if (display == -1) return;
  // The callbacks may outlive this menu, so they hold a guarded session pointer and their own copy
  // of the refit hooks instead of this.
  QPointer<ui_models::FFI> f = ffi_;
  WindowRefit refit = refit_;
  bridge::when_done(
      ffi_->impl().sessionChangeResolution(ffi_->session(), display, width, height), f.data(),
      [f, refit, width, height] {
        if (!f) return;
        auto& pending = f->model<PendingRefit>();
        pending.timer = f->window().timers().single_shot(kRefitDelayMs, [f, refit, width, height] {
          if (!f) return;
          const auto rect = f->ffiModel()->displaysRect();
          // If 1600x900 was asked for and the display is still 1920x1080, the window is left
          // alone; there is no second check later.
          if (!rect || static_cast<int>(rect->width()) != width ||
              static_cast<int>(rect->height()) != height)
            return;
          if (!refit.canBeAdjusted) return;
          bridge::when_done(
              refit.canBeAdjusted(), f.data(),
              [f, refit](bool can) {
                // The answer arrives asynchronously, so the session and the fullscreen state are
                // checked again at this point.
                if (!can || !f || f->window().state().fullscreen()) return;
                // An unknown maximized state compares unequal to false and so blocks the refit,
                // just as a maximized window does.
                if (!refit.isWindowMaximized ||
                    refit.isWindowMaximized() != std::optional<bool>(false))
                  return;
                if (refit.doAdjustWindow) refit.doAdjustWindow();
              },
              [](const std::exception& e) {
                JVQ_WARN(kLogTarget, "isWindowCanBeAdjusted failed: {}", e.what());
              });
        });
      },
      [](const std::exception& e) {
        JVQ_WARN(kLogTarget, "sessionChangeResolution failed: {}", e.what());
      });
}

}  // namespace ui_remote
