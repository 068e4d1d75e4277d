#include "jvq_common/config/platform.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common::config {
namespace {

class HostSystemInfo final : public SystemInfo {
 public:
  Result<std::string> machine_uid() override {
    // The systemd machine ID is world-readable and the same for every user and root.
    for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
      auto text = fs::read_file(p, 4096, fs::FollowLink::Yes);
      if (!text) continue;
      std::string id;
      for (char c : *text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') id.push_back(c);
      if (!id.empty()) return id;
    }
    return fail("no machine id in /etc/machine-id or /var/lib/dbus/machine-id");
  }

  Result<std::vector<LinkLayerRecord>> link_layer_addresses() override {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return fail(std::string("getifaddrs: ") + std::strerror(errno));
    std::vector<LinkLayerRecord> out;
    for (auto* it = list; it != nullptr; it = it->ifa_next) {
      if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
      const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
      // A packet address carries no interface name, so the record's name part is
      // empty and the address starts the data area.
      LinkLayerRecord r;
      r.sdl_alen =
          static_cast<std::uint8_t>(std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr));
      std::memcpy(r.sdl_data.data(), ll->sll_addr, r.sdl_alen);
      out.push_back(r);
    }
    ::freeifaddrs(list);
    return out;
  }

  Result<std::string> host_name() override {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
      return fail(std::string("gethostname: ") + std::strerror(errno));
    std::string name(buf, ::strnlen(buf, sizeof buf - 1));
    if (!utf8::is_valid(name)) return fail("Hostname not valid UTF-8");
    return name;
  }

  std::optional<std::string> effective_user_name() override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr)
      return std::nullopt;
    std::string name(result->pw_name);
    if (!utf8::is_valid(name)) return std::nullopt;
    return name;
  }
};

struct Installed {
  std::mutex mu;
  std::shared_ptr<SystemInfo> info;
};

Installed& installed() {
  static Installed* s = new Installed;
  return *s;
}

}  // namespace

std::shared_ptr<SystemInfo> host_system_info() {
  static std::shared_ptr<SystemInfo>* host =
      new std::shared_ptr<SystemInfo>(std::make_shared<HostSystemInfo>());
  return *host;
}

std::shared_ptr<SystemInfo> system_info() {
  auto& s = installed();
  std::lock_guard lk(s.mu);
  if (!s.info) s.info = host_system_info();
  return s.info;
}

void install_system_info(std::shared_ptr<SystemInfo> info) {
  auto& s = installed();
  std::lock_guard lk(s.mu);
  s.info = info ? std::move(info) : host_system_info();
}

}  // namespace jvq_common::config
