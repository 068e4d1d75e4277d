#pragma once
// The device groups, users and peers the signed-in account may reach, pulled in pages
// from the API server, with their cache in the core.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_peers/books.hpp"

namespace ui_peers {

struct DeviceGroupPayload {
  QString name;
};

class GroupModel : public GroupAccess {
  Q_OBJECT
 public:
  explicit GroupModel(AbHost host) : host_(std::move(host)) {}

  ui_core::ObservableBool loading;
  ui_core::ObservableText loadError;
  std::vector<DeviceGroupPayload> deviceGroups;
  std::vector<ui_models::UserPayload> users;
  std::vector<Peer> peerList;
  // The device-group page's choice and search, kept here so that its list and the peer
  // filter read the same values: the chosen group's or user's name ("" = none), whether it
  // names a group, and the search text of the left list. A reset keeps the last two.
  ui_core::ObservableText selectedAccessibleItemName;
  ui_core::ObservableBool isSelectedDeviceGroup;
  ui_core::ObservableText searchAccessibleItemNameText;
  bool initialized = false;
  bool cacheLoadOnceFlag = false;
  int lastStatusCode = 200;
  std::uint64_t generation() const { return generation_; }

  std::vector<Peer>* peers() override { return &peerList; }
  QFuture<void> pull(bool force = true, bool quiet = false);
  QFuture<void> loadCache();
  QFuture<void> reset();
  void saveCache();

  void addPeerUpdateListener(std::function<void()> callback) { listener_ = std::move(callback); }
  void removePeerUpdateListener() { listener_ = nullptr; }

 private:
  enum class List { groups, users, peers };
  struct Lists;
  QFuture<bool> fetch(List which, std::shared_ptr<Lists> into);
  void callbackPeerUpdate();
  AbHost host_;
  std::uint64_t generation_ = 0;
  std::function<void()> listener_;
};

}  // namespace ui_peers
