#include "ui_models/file_model.hpp"

#include "ui_models/session.hpp"

namespace ui_models {

FileFetcher::FileFetcher(bridge::CorvellaImpl& impl, ui_core::TimerFactory& timers, std::function<QUuid()> getSessionID,
                         std::function<bool(bool isLocal)> isWindows)
    : impl_(impl), timers_(timers), getSessionID_(std::move(getSessionID)), isWindows_(std::move(isWindows)) {}
FileFetcher::~FileFetcher() = default;

FileController::FileController(FileModel& model, bool isLocal)
    : isLocal(isLocal), model_(model), directory_(std::make_shared<FileDirectory>()), selectedItems_(isLocal) {}
FileController::~FileController() = default;
void FileController::goToParentDirectory() {}
void FileController::goBack() {}
void FileController::goToHomeDirectory() {}
void FileController::toggleShowHidden() {}

FileModel::FileModel(FFI& parent) : parent_(&parent), w_(parent.window()), impl_(parent.impl()), session_(parent.session()) {}
FileModel::~FileModel() = default;

}  // namespace ui_models
