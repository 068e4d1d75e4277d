#include "app_state/app_state.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "app_core/part_host.hpp"
#include "app_state/translations.hpp"
#include "client/login_config.hpp"
#include "cm/cm.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_api/http_client.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/socks.hpp"
#include "log_target.hpp"

#ifndef QUILLON_BUILD_DATE
#define QUILLON_BUILD_DATE ""
#endif

namespace app_core::app_state {

namespace asio = boost::asio;
using core_abi::Call;
using jvq_common::config::OptionTable;
using ui_abi::Op;
using ui_abi::Value;

std::int64_t version_number(std::string_view version) {
  std::int64_t n = 0;
  for (int part = 0; part < 4; ++part) {
    std::int64_t v = 0;
    std::size_t i = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
      v = std::min<std::int64_t>(v * 10 + (version[i] - '0'), 9999);
      ++i;
    }
    n = n * 10000 + v;
    auto dot = version.find('.');
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return n;
}

std::string relay_id(std::string_view typed) {
  const auto at = typed.find('@');
  std::string id(typed.substr(0, at));
  client::strip_relay_marker(id);
  if (at != std::string_view::npos) id += typed.substr(at);
  return id;
}

namespace {

// How long a change waits to reach the connection manager's process.
constexpr std::uint64_t kCmConnectMs = 1000;
// Peers from this version on take several UI sessions on one connection.
constexpr std::string_view kMultiUiSessionVersion = "1.2.4";

bool preset_is(std::string_view key, std::string_view value) {
  auto v = jvq_common::config::option_table_value(OptionTable::PresetSettings, key);
  return v && *v == value;
}

// The theme and language changes for the connection manager's process, sent one after
// the other in the order they were made; nothing waits for them.
struct Forwarder {
  std::mutex mu;
  std::deque<ipc::Data> queue;
  bool running = false;
  bool stopped = false;
};

asio::awaitable<void> drain(std::shared_ptr<Forwarder> f) {
  for (;;) {
    ipc::Data message;
    {
      std::lock_guard lk(f->mu);
      if (f->queue.empty() || f->stopped) {
        f->running = false;
        co_return;
      }
      message = std::move(f->queue.front());
      f->queue.pop_front();
    }
    auto conn = co_await ipc::ipc_connect_user_server(cm::kCmPostfix, kCmConnectMs);
    if (!conn) {
      // No connection manager runs: it reads the settings when it starts.
      JVQ_DEBUG(kTarget, "{} not passed to the connection manager: {}",
                ipc::data_variant_name(message), conn.error().message);
      continue;
    }
    if (auto sent = co_await conn->send(message); !sent)
      JVQ_DEBUG(kTarget, "{} not passed to the connection manager: {}",
                ipc::data_variant_name(message), sent.error().message);
    conn->close();
  }
}

class AppStatePart : public AppState {
 public:
  explicit AppStatePart(PartHost& core) : core_(core) {
    if (auto it = core.flags().find("connect_status"); it != core.flags().end())
      connect_status_ = it->second.get<std::string>();
  }

  std::vector<Op> ops() const override {
    return {Op::mainInit,
            Op::mainSetHomeDir,
            Op::mainStartIpcUrlServer,
            Op::mainCheckConnectStatus,
            Op::mainGetConnectStatus,
            Op::mainGetError,
            Op::mainOnMainWindowClose,
            Op::mainGetAppNameSync,
            Op::mainGetBuildDate,
            Op::mainUriPrefixSync,
            Op::mainGetNewVersion,
            Op::mainGetSoftwareUpdateUrl,
            Op::sendUrlScheme,
            Op::versionToNumber,
            Op::isSupportMultiUiSession,
            Op::mainGetLangs,
            Op::mainChangeLanguage,
            Op::translate,
            Op::mainChangeTheme,
            Op::mainGetApiServer,
            Op::mainIsUsingPublicServer,
            Op::mainGetProxyStatus,
            Op::mainHandleRelayId,
            Op::mainGetHomeDir,
            Op::mainVideoSaveDirectory,
            Op::isCustomClient,
            Op::isDisableAb,
            Op::isDisableAccount,
            Op::isDisableGroupPanel,
            Op::isDisableSettings,
            Op::isIncomingOnly,
            Op::isOutgoingOnly};
  }

  std::expected<Value, std::string> on_sync(Call call) override {
    using jvq_common::config::app_name;
    switch (call.op) {
      case Op::translate:
        return Value{
            Translations::builtin().translate(call.text("name"), language(), call.text("locale"))};
      case Op::mainGetAppNameSync:
        return Value{app_name()};
      case Op::mainUriPrefixSync: {
        std::string scheme = app_name();
        for (char& c : scheme)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return Value{scheme + "://"};
      }
      case Op::mainGetNewVersion:
        // Nothing checks for releases here.
        return Value{std::string()};
      case Op::versionToNumber:
        return Value{version_number(call.text("v"))};
      case Op::isSupportMultiUiSession:
        return Value{version_number(call.text("version")) >=
                     version_number(kMultiUiSessionVersion)};
      case Op::mainVideoSaveDirectory: {
        std::string chosen = jvq_common::config::get(jvq_common::config::local_keys::kVideoSaveDirectory);
        if (!chosen.empty()) return Value{chosen};
        return Value{(jvq_common::config::user_home_dir() / "Movies" / app_name()).string()};
      }
      case Op::isCustomClient:
        return Value{app_name() != jvq_common::config::kDefaultAppName};
      case Op::isDisableAb:
        return Value{preset_is("disable-ab", "Y")};
      case Op::isDisableAccount:
        return Value{preset_is("disable-account", "Y")};
      case Op::isDisableGroupPanel:
        return Value{preset_is("disable-group-panel", "Y")};
      case Op::isDisableSettings:
        return Value{preset_is("disable-settings", "Y")};
      case Op::isIncomingOnly:
        return Value{preset_is("conn-type", "incoming")};
      case Op::isOutgoingOnly:
        return Value{preset_is("conn-type", "outgoing")};
      default:
        return core_abi::default_value(call.spec().result);
    }
  }

  void on_async(Reply reply, Call call) override {
    namespace cfg = jvq_common::config;
    switch (call.op) {
      case Op::mainGetConnectStatus: {
        std::lock_guard lk(status_mu_);
        return reply.ok(Value{connect_status_});
      }
      case Op::mainGetBuildDate:
        return reply.ok(Value{std::string(QUILLON_BUILD_DATE)});
      case Op::mainGetSoftwareUpdateUrl:
        // No release check runs: the answer is that there is no newer version.
        core_.push_to_window(
            call.window,
            nlohmann::json{{"name", "check_software_update_finish"}, {"url", ""}}.dump());
        return reply.ok_default();
      case Op::mainGetLangs:
        return reply.ok(Value{Translations::builtin().languages().dump()});
      case Op::mainChangeLanguage: {
        const std::string lang = call.text("lang");
        core_.push_to_other_windows(call.window, language_event(lang));
        forward(ipc::Data{ipc::data::Language{lang}});
        return reply.ok_default();
      }
      case Op::mainChangeTheme: {
        const std::string theme = call.text("dark");
        core_.push_to_other_windows(call.window, theme_event(theme));
        forward(ipc::Data{ipc::data::Theme{theme}});
        return reply.ok_default();
      }
      case Op::mainGetApiServer: {
        std::string url = rendezvous_api::get_api_server_from(
            cfg::get(cfg::keys::kApiServer), cfg::get(cfg::keys::kCustomRendezvousServer));
        while (url.ends_with('/')) url.pop_back();
        return reply.ok(Value{url});
      }
      case Op::mainIsUsingPublicServer: {
        const std::string server = cfg::get(cfg::keys::kCustomRendezvousServer);
        return reply.ok(Value{server.empty() || rendezvous_api::is_public_server_url(server)});
      }
      case Op::mainGetProxyStatus:
        return reply.ok(Value{jvq_common::config::get_socks().has_value()});
      case Op::mainHandleRelayId:
        return reply.ok(Value{relay_id(call.text("id"))});
      case Op::mainGetHomeDir:
        return reply.ok(Value{jvq_common::config::user_home_dir().string()});
      default:
        // Start-up, the service's error, window close, links: nothing to do here.
        return reply.ok_default();
    }
  }

  // "connect_status" with a text "status": the answer of the next status reads, as it
  // stands (a run scripts sessions into this device and answers the UI cannot read).
  std::optional<nlohmann::json> on_control(std::string_view cmd, const nlohmann::json& doc) override {
    if (cmd != "connect_status") return std::nullopt;
    auto it = doc.find("status");
    if (it == doc.end() || !it->is_string())
      return nlohmann::json{{"error", "connect_status needs a text \"status\""}};
    std::lock_guard lk(status_mu_);
    connect_status_ = it->get<std::string>();
    return nlohmann::json{{"ok", true}};
  }

  void theme_from_main(const std::string& theme) override {
    core_.push_to_other_windows(ui_abi::kNoWindow, theme_event(theme));
  }
  void language_from_main(const std::string& lang) override {
    {
      std::lock_guard lk(lang_mu_);
      lang_from_main_ = lang;
    }
    has_lang_from_main_.store(true, std::memory_order_release);
    core_.push_to_other_windows(ui_abi::kNoWindow, language_event(lang));
  }

  void stop() override {
    std::lock_guard lk(forwarder_->mu);
    forwarder_->stopped = true;
    forwarder_->queue.clear();
  }

 private:
  static std::string theme_event(const std::string& theme) {
    return nlohmann::json{{"name", "theme"}, {"dark", theme}}.dump();
  }
  static std::string language_event(const std::string& lang) {
    return nlohmann::json{{"name", "language"}, {"lang", lang}}.dump();
  }

  // The language the main process last named, else the stored choice.
  std::string language() const {
    if (has_lang_from_main_.load(std::memory_order_acquire)) {
      std::lock_guard lk(lang_mu_);
      return lang_from_main_;
    }
    return jvq_common::config::get(jvq_common::config::local_keys::kLang);
  }

  // Nothing to pass on in the connection manager's own process: its windows have it.
  void forward(ipc::Data message) {
    if (core_.role() == ProcessRole::ConnectionManager) return;
    std::lock_guard lk(forwarder_->mu);
    if (forwarder_->stopped) return;
    forwarder_->queue.push_back(std::move(message));
    if (forwarder_->running) return;
    forwarder_->running = true;
    asio::co_spawn(asio::make_strand(core_.runtime().executor()), drain(forwarder_),
                   asio::detached);
  }

  PartHost& core_;
  std::mutex status_mu_;
  std::string connect_status_ = R"({"status_num":1,"video_conn_count":0})";
  std::shared_ptr<Forwarder> forwarder_ = std::make_shared<Forwarder>();
  mutable std::mutex lang_mu_;
  std::string lang_from_main_;
  std::atomic<bool> has_lang_from_main_{false};
};

}  // namespace

jvq_common::Result<void> check_connect_status_flag(const Flags& flags) {
  if (auto it = flags.find("connect_status"); it != flags.end() && !it->second.is_string())
    return jvq_common::fail("flag \"connect_status\" is not text");
  return {};
}

std::unique_ptr<AppState> make_app_state(PartHost& core) {
  return std::make_unique<AppStatePart>(core);
}

}  // namespace app_core::app_state
