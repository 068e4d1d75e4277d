#pragma once
// The app's process log: each kind of process (the main one, the connection manager, the
// install page) writes its own files in its folder of the log directory, every line
// redacted as the UI redacts what it logs, and Qt's own warnings go there too.
#include <QString>

#include <filesystem>
#include <memory>

#include "jvq_common/base/log.hpp"
#include "ui_app/boot.hpp"

namespace ui_app {

// The folder of a kind of process below the log directory: "app", "cm" or "install".
QString log_folder(BootKind kind);

// A sink that hands `inner` each record with its message through `redact_for_log`.
std::shared_ptr<jvq_common::log::Sink> redacting_sink(std::shared_ptr<jvq_common::log::Sink> inner);

// From now on Qt's messages (QML warnings among them) are logged as well, under the target
// "qt", and still reach the handler before (standard error).
void log_qt_messages();

// Installs the process's logger in `log_dir`'s folder for `kind` and logs Qt's messages;
// the sink is kept by the caller for the life of the process. None (and nothing
// installed) without a log directory or when a logger is installed already.
std::shared_ptr<jvq_common::log::Sink> start_app_logger(BootKind kind,
                                                        const std::filesystem::path& log_dir);

}  // namespace ui_app
