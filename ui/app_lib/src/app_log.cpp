#include "ui_app/app_log.hpp"

#include <QtGlobal>

#include "jvq_common/base/logger.hpp"
#include "ui_core/platform_ffi.hpp"

namespace ui_app {

namespace {

class RedactingSink final : public jvq_common::log::Sink {
 public:
  explicit RedactingSink(std::shared_ptr<jvq_common::log::Sink> inner) : inner_(std::move(inner)) {}
  bool enabled(jvq_common::log::Level level, std::string_view target) const override {
    return inner_->enabled(level, target);
  }
  void write(const jvq_common::log::Record& r) override {
    const QByteArray shown =
        ui_core::redact_for_log(
            QString::fromUtf8(r.message.data(), static_cast<qsizetype>(r.message.size())))
            .toUtf8();
    jvq_common::log::Record redacted = r;
    redacted.message = std::string_view(shown.constData(), static_cast<std::size_t>(shown.size()));
    inner_->write(redacted);
  }
  void flush() override { inner_->flush(); }

 private:
  std::shared_ptr<jvq_common::log::Sink> inner_;
};

constexpr std::string_view kQtTarget = "qt";
QtMessageHandler g_previous = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  using jvq_common::log::Level;
  const Level level = type == QtDebugMsg     ? Level::Debug
                      : type == QtInfoMsg    ? Level::Info
                      : type == QtWarningMsg ? Level::Warn
                                             : Level::Error;
  if (jvq_common::log::enabled(level, kQtTarget)) {
    const char* category = context.category ? context.category : "";
    const std::string line = (std::string_view(category) == "default" || !*category)
                                 ? text.toStdString()
                                 : std::string(category) + ": " + text.toStdString();
    jvq_common::log::write(level, kQtTarget, context.file,
                           static_cast<unsigned>(std::max(context.line, 0)), line);
    // A fatal message ends the process right after the handler: what it said is on disk.
    if (type == QtFatalMsg) jvq_common::log::flush();
  }
  if (g_previous) g_previous(type, context, text);
}

}  // namespace

QString log_folder(BootKind kind) {
  switch (kind) {
    case BootKind::ConnectionManager:
      return QStringLiteral("cm");
    case BootKind::Install:
      return QStringLiteral("install");
    case BootKind::Main:
      break;
  }
  return QStringLiteral("app");
}

std::shared_ptr<jvq_common::log::Sink> redacting_sink(
    std::shared_ptr<jvq_common::log::Sink> inner) {
  return std::make_shared<RedactingSink>(std::move(inner));
}

void log_qt_messages() {
  static const bool installed = [] {
    g_previous = qInstallMessageHandler(on_qt_message);
    return true;
  }();
  (void)installed;
}

std::shared_ptr<jvq_common::log::Sink> start_app_logger(BootKind kind,
                                                        const std::filesystem::path& log_dir) {
  auto options = jvq_common::logger_options(log_folder(kind).toStdString(), log_dir, false);
  if (!options) return nullptr;
  auto sink = redacting_sink(jvq_common::make_file_sink(std::move(*options)));
  if (!jvq_common::log::install_sink(sink)) return nullptr;
  log_qt_messages();
  return sink;
}

}  // namespace ui_app
