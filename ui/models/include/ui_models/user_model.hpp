#pragma once
// The signed-in user of the window, shared by every page of it (held by the window's
// session-less container). For now it keeps only what the network-error view reads: the
// last account refresh's error text and whether the server answered it with an error.
#include <QFuture>
#include <QObject>
#include <QString>

#include "ui_core/shared_state.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_models {

class UserModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString networkError READ networkErrorText NOTIFY changed)
  Q_PROPERTY(bool serverError READ serverErrorFlag NOTIFY changed)
 public:
  explicit UserModel(ui_core::WindowContext& window);

  // Empty when the last refresh did not fail.
  ui_core::ObservableText networkError;
  // The last refresh failed with an error the server answered.
  ui_core::ObservableBool isRequestServerError;

  const QString& networkErrorText() const { return networkError.value(); }
  bool serverErrorFlag() const { return isRequestServerError.value(); }

  // Unless this build has no accounts: clears the error text and flag. Asking the
  // account server for the user comes with the sign-in.
  Q_INVOKABLE QFuture<void> refreshCurrentUser();

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
};

}  // namespace ui_models
