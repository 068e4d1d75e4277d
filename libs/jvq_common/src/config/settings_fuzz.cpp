// Hostile settings files: every loader must survive any bytes, and every text our
// writer emits must read back as exactly that text.
#include <stdlib.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cstddef>
#include <cstdint>
#include <string>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config.hpp"
#include "jvq_common/config/settings_file.hpp"

namespace cfg = jvq_common::config;

namespace {

const std::filesystem::path& home() {
  static const std::filesystem::path h = [] {
    std::string tmpl = "/tmp/quillon-settings-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) abort();
    ::setenv("HOME", tmpl.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)home();
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      if (!jvq_common::utf8::is_valid(text)) return 0;
      const std::string doc =
          "v = " + cfg::toml_string(text) + "\n[t]\n" + cfg::toml_key(text) + " = 1\n";
      try {
        toml::table t = toml::parse(doc);
        if (t["v"].value<std::string>() != text) __builtin_trap();
        if (t["t"][text].value<std::int64_t>() != 1) __builtin_trap();
      } catch (const toml::parse_error&) {
        __builtin_trap();
      }
      return 0;
    }
    case 1:
      (void)cfg::parse_trusted_devices(text);
      return 0;
    default: {
      static const char* suffixes[] = {"", "2", "_local"};
      const char* suffix = suffixes[data[0] % 5 - 2];
      auto path = cfg::config_file_path(suffix);
      if (!jvq_common::fs::ensure_private_dir(path.parent_path())) abort();
      jvq_common::fs::WriteOptions quick;
      quick.durable = false;
      if (!jvq_common::fs::write_file_atomic(path, text, quick)) abort();
      if (suffix[0] == '\0')
        (void)cfg::load_config();
      else if (suffix[0] == '2')
        (void)cfg::load_config2();
      else
        (void)cfg::load_local_config();
      return 0;
    }
  }
}
