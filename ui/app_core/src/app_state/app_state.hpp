#pragma once
// The app as a whole: start-up, connection status, names and version, language, theme
// and translations, server endpoints and directories, and the build's flags.
#include <memory>
#include <string>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "jvq_common/base/error.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::app_state {

class AppState : public Component {
 public:
  // A change the main process sent to this one (the connection manager's): passed to
  // this process's windows; the language also holds for its translations from then on,
  // as this process never re-reads the settings the main process wrote.
  virtual void theme_from_main(const std::string& theme) = 0;
  virtual void language_from_main(const std::string& lang) = 0;
};

std::unique_ptr<AppState> make_app_state(PartHost& core);

// "connect_status", when given, is the text the status reads answer.
jvq_common::Result<void> check_connect_status_flag(const Flags& flags);

// The comparable number of a version text: up to four dot-separated parts, each the
// number its leading digits make (at most 9999), the first part weighing most.
std::int64_t version_number(std::string_view version);

// The ID to connect to for a typed ID: without its relay marker ("/r" or "\r" at the
// end of the ID part, before any "@" server part).
std::string relay_id(std::string_view typed);

}  // namespace app_core::app_state
