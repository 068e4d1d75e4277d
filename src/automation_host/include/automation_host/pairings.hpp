#pragma once
// Pairing requests kept on the device (pairings/<id>.json in the automation home) and
// the owner's decisions on them: approval into a grant, rejection, and revocation of a
// grant an approval created.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

using jvq_common::Result;
class AutomationHost;

inline constexpr std::uint64_t kHourMs = 3'600'000;
inline constexpr std::uint64_t kDefaultGrantHours = 24;
inline constexpr std::uint64_t kMaxGrantHours = 720;  // 30 days

// "<automation home>/pairings/<id>.json" for a canonical UUID; "invalid pairing ID" for
// another spelling of one, the UUID parser's error for anything else. Creates nothing.
[[nodiscard]] Result<std::filesystem::path> pairing_file_path(std::string_view id);

[[nodiscard]] Result<job_store::Pairing> load_pairing(std::string_view bytes);

// The live records in directory order; records whose `expires_ms` is not after `now_ms`
// are deleted on the way. A missing directory lists as empty; a record that does not
// parse is left out and logged; one that cannot be read or deleted fails the listing.
[[nodiscard]] Result<std::vector<job_store::Pairing>> list_pairings(std::uint64_t now_ms);
[[nodiscard]] Result<std::vector<job_store::Pairing>> list_pairings();

// Writes the record durably through "<id>.<uuid>.tmp" in its directory.
[[nodiscard]] Result<void> approve_pairing(const std::filesystem::path& record_path,
                                           const job_store::Pairing& pairing);

// Scope names (or {"name": null}) in an array; repeats count once.
[[nodiscard]] Result<job_store::ScopeSet> json_value_to_scope_set(const nlohmann::json& value);

// Pending pairings without their credentials: id, name, account, controller, scopes,
// expires_ms.
nlohmann::json pending_pairings_to_json(std::vector<job_store::Pairing> pairings);

// The request members of the local actions: "approve" (id, scopes, file_roots,
// duration_hours), "reject" (id) and "revoke" (id, a grant ID). Approval stores the new
// credential in the pairing before it writes the grant; a pairing whose grant was never
// written can be approved again. Revocation deletes the pairings that still hold the
// grant's credential, then the grant.
[[nodiscard]] Result<void> approve_pairing_request(const nlohmann::json& request);
[[nodiscard]] Result<void> reject_pairing_request(const nlohmann::json& request);
[[nodiscard]] Result<void> revoke_grant_request(AutomationHost& host,
                                                const nlohmann::json& request);

// Hands the credential of an approved pairing to the controller that asked for it, once:
// `hand_over` delivers it, and only when that succeeds is the record deleted, so
// afterwards the secret is on disk only in the grant record, and until then a retry
// finds it again. Fails with "pairing not found" for another controller, "pairing is not
// approved" while it is pending (or its grant was never written) and "pairing expired"
// once its window has passed (that record is deleted); an error of `hand_over` is
// returned as it is, the record kept.
[[nodiscard]] Result<job_store::Credential> take_pairing_credential(
    std::string_view pairing_id, std::string_view controller, std::uint64_t now_ms,
    const std::function<Result<void>(const job_store::Credential&)>& hand_over);

}  // namespace automation_host
