/*
 * Asks the core for the build date, then the key fingerprint, then the ID, and hands them to the
 * view as one finished set. Each refresh raises a generation number, and each answer is dropped
 * unless its own number is still the current one. The sign-in state takes another path: it is read
 * from the user model of the window's global FFI whenever it is asked for.
 */
#include "about_tab.hpp"

#include <QFuture>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/user_model.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

AboutTabState::AboutTabState(SettingsPageState& page) : w_(page.window()), product_(page.product()) {
  // A window without a global FFI has no user model to follow; the tab then reads as signed out.
  if (w_ && w_->globalFFI())
    connect(&w_->globalFFI()->model<ui_models::UserModel>(*w_).userName, &ui_core::ObservableText::changed, this,
            &AboutTabState::signedInChanged);
  refresh();
}

bool AboutTabState::signedIn() const {
  ui_core::FFI* global = w_ ? w_->globalFFI() : nullptr;
  return global && global->model<ui_models::UserModel>(*w_).isLogin();
}

void AboutTabState::refresh() {
  const int generation = ++generation_;
  // The old texts stay in their fields, so the view must go by `loaded`. Without a core it stays
  // false.
  loaded_ = false;
  emit changed();
  auto* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return;
  QPointer<AboutTabState> self(this);
  // In order: the build date, the fingerprint, the ID; a later fetch drops this one.
  auto current = [self, generation] { return self && self->generation_ == generation; };
  auto failed = [](const std::exception& e) { JVQ_WARN(kLogTarget, "about: {}", e.what()); };
  try {
    bridge::when_done(
        impl->mainGetBuildDate(), this,
        [this, current, failed](const QString& date) {
          if (!current()) return;
          build_date_ = date;
          // The window is held weakly and may have gone while the call ran, so the core is looked
          // up again before each further step.
          auto* i = w_ ? w_->ffi().impl() : nullptr;
          if (!i) return;
          bridge::when_done(
              i->mainGetFingerprint(), this,
              [this, current, failed](const QString& fp) {
                if (!current()) return;
                fingerprint_ = fp;
                auto* i2 = w_ ? w_->ffi().impl() : nullptr;
                if (!i2) return;
                bridge::when_done(
                    i2->mainGetMyId(), this,
                    [this, current](const QString& id) {
                      if (!current()) return;
                      my_id_ = id;
                      // Raised by the last answer alone: a failure at any of the three steps
                      // leaves the tab unloaded until the next refresh.
                      loaded_ = true;
                      emit changed();
                    },
                    failed);
              },
              failed);
        },
        failed);
  } catch (const std::exception& e) {
    failed(e);
  }
}

std::unique_ptr<QObject> make_about_tab(SettingsPageState& page) { return std::make_unique<AboutTabState>(page); }

}  // namespace ui_settings
