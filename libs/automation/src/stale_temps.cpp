#include "stale_temps.hpp"

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"

namespace automation::detail {

void clear_stale_temporaries(const std::filesystem::path& dir,
                             const std::function<bool(std::string_view)>& is_temp) {
  constexpr const char* kLogTarget = "automation::store";
  auto removed = jvq_common::fs::remove_stale_temp_files(dir, is_temp);
  if (!removed)
    JVQ_WARN(kLogTarget, "cannot clear stale temporary files in {}: {}", dir.string(),
             removed.error().message);
  else if (*removed > 0)
    JVQ_INFO(kLogTarget, "removed {} stale temporary files in {}", *removed, dir.string());
}

}  // namespace automation::detail
