#include "job_store/records.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "json/record_io.hpp"
#include "json/writer.hpp"
#include "jvq_common/base/secure_bytes.hpp"
#include "jvq_common/json/value.hpp"

namespace job_store {

using json::Reader;
using json::Writer;

namespace {

constexpr std::array<std::string_view, 5> kScopeNames = {"files_read", "files_write", "exec",
                                                         "screenshot", "input"};

void read_scope_set(Reader& r, ScopeSet& out) {
  r.read_seq("a sequence", [&] { out.insert(static_cast<Scope>(r.read_variant(kScopeNames))); });
}

void read_paths(Reader& r, std::vector<std::filesystem::path>& out) {
  r.read_seq("a sequence", [&] { out.emplace_back(r.read_string("path string")); });
}

void read_grant_info(Reader& r, GrantInfo& g) {
  using json::member;
  static constexpr json::Field<GrantInfo> kFields[] = {
      member<&GrantInfo::id>("id"),
      member<&GrantInfo::name>("name"),
      member<&GrantInfo::account>("account"),
      member<&GrantInfo::controller>("controller"),
      member<&GrantInfo::device>("device"),
      {{"scopes", false, false},
       [](Reader& in, GrantInfo& grant) {
         grant.scopes.clear();
         read_scope_set(in, grant.scopes);
       }},
      {{"file_roots", false, false},
       [](Reader& in, GrantInfo& grant) {
         grant.file_roots.clear();
         read_paths(in, grant.file_roots);
       }},
      member<&GrantInfo::expires_ms>("expires_ms")};
  json::read_fields(r, "GrantInfo", kFields, g);
}

void read_secret(Reader& r, std::array<std::uint8_t, 32>& out) {
  constexpr std::string_view kExpected = "an array of length 32";
  if (r.peek() != '[') r.invalid_type(kExpected);
  r.begin_array();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!r.seq_next(i == 0))
      r.fail_at_last(fmt::format("invalid length {}, expected {}", i, kExpected));
    out[i] = r.read_u8();
  }
  r.end_fixed_seq(out.size());
}

void read_credential(Reader& r, Credential& c) {
  static constexpr json::Field<Credential> kFields[] = {
      {{"info", false, false},
       [](Reader& in, Credential& cred) { read_grant_info(in, cred.info = GrantInfo{}); }},
      {{"secret", false, false},
       [](Reader& in, Credential& cred) { read_secret(in, cred.secret); }}};
  json::read_fields(r, "Credential", kFields, c);
}

void read_pairing(Reader& r, Pairing& p) {
  using json::member;
  static constexpr json::Field<Pairing> kFields[] = {
      member<&Pairing::id>("id"),
      member<&Pairing::account>("account"),
      member<&Pairing::controller>("controller"),
      member<&Pairing::name>("name"),
      {{"scopes", false, false},
       [](Reader& in, Pairing& pairing) {
         pairing.scopes.clear();
         read_scope_set(in, pairing.scopes);
       }},
      member<&Pairing::expires_ms>("expires_ms"),
      {{"credential", true, false}, [](Reader& in, Pairing& pairing) {
         if (in.read_null()) {
           pairing.credential.reset();
         } else {
           pairing.credential.emplace();
           read_credential(in, *pairing.credential);
         }
       }}};
  json::read_fields(r, "Pairing", kFields, p);
}

void read_strings(Reader& r, std::vector<std::string>& out) {
  r.read_seq("a sequence", [&] { out.push_back(r.read_string("a string")); });
}

void read_command_spec(Reader& r, CommandSpec& s) {
  using json::member;
  static constexpr json::Field<CommandSpec> kFields[] = {
      member<&CommandSpec::program>("program"),
      {{"args", true, true},
       [](Reader& in, CommandSpec& spec) {
         spec.args.clear();
         read_strings(in, spec.args);
       }},
      {{"cwd", false, false},
       [](Reader& in, CommandSpec& spec) { spec.cwd = in.read_string("path string"); }},
      {{"env", true, true},
       [](Reader& in, CommandSpec& spec) {
         spec.env.clear();
         // A repeated name keeps the later value.
         in.read_map("a map", [&](std::string key) {
           spec.env[std::move(key)] = in.read_string("a string");
         });
       }},
      member<&CommandSpec::timeout_ms>("timeout_ms"),
      member<&CommandSpec::label>("label", true, true),
      {{"depends_on", true, true},
       [](Reader& in, CommandSpec& spec) {
         spec.depends_on.clear();
         read_strings(in, spec.depends_on);
       }},
      member<&CommandSpec::resource_group>("resource_group", true, true)};
  json::read_fields(r, "CommandSpec", kFields, s);
}

void write_scope_set(Writer& w, const ScopeSet& scopes) {
  w.begin_array();
  for (Scope s : scopes) w.string(scope_name(s));
  w.end_array();
}

void write_grant_info(Writer& w, const GrantInfo& g) {
  w.begin_object();
  w.key("id");
  w.string(g.id);
  w.key("name");
  w.string(g.name);
  w.key("account");
  w.string(g.account);
  w.key("controller");
  w.string(g.controller);
  w.key("device");
  w.string(g.device);
  w.key("scopes");
  write_scope_set(w, g.scopes);
  w.key("file_roots");
  w.begin_array();
  for (const auto& p : g.file_roots) w.path(p);
  w.end_array();
  w.key("expires_ms");
  w.u64(g.expires_ms);
  w.end_object();
}

void write_credential(Writer& w, const Credential& c) {
  w.begin_object();
  w.key("info");
  write_grant_info(w, c.info);
  w.key("secret");
  w.begin_array();
  for (std::uint8_t b : c.secret) w.u64(b);
  w.end_array();
  w.end_object();
}

// The text made of a value that may hold a secret is wiped once it is read.
template <class T, class F>
Result<T> read_secret_value(const nlohmann::json& value, F&& read) {
  std::string text = jvq_common::json::dump_compact(value);
  auto record = json::read_record<T>(text, Reader::Origin::Value, std::forward<F>(read));
  jvq_common::secure_wipe(text.data(), text.size());
  return record;
}

}  // namespace

void wipe_credential_secret(nlohmann::json& credential) noexcept {
  nlohmann::json* secret = nullptr;
  if (credential.is_object()) {
    if (auto it = credential.find("secret"); it != credential.end()) secret = &*it;
  } else if (credential.is_array() && credential.size() == 2) {
    secret = &credential[1];
  }
  if (!secret || !secret->is_array()) return;
  for (auto& b : *secret) b = 0;
}

Credential::~Credential() { sodium_memzero(secret.data(), secret.size()); }

std::string_view scope_name(Scope scope) { return kScopeNames.at(static_cast<std::size_t>(scope)); }

Result<Scope> scope_from_name(std::string_view name) {
  std::string text;
  json::append_escaped(text, name);
  return json::read_record<Scope>(text, Reader::Origin::Value, [](Reader& r, Scope& s) {
    s = static_cast<Scope>(r.read_variant(kScopeNames));
  });
}

Result<GrantInfo> parse_grant_info(std::string_view text) {
  return json::read_record<GrantInfo>(text, Reader::Origin::Text, read_grant_info);
}
Result<Credential> parse_credential(std::string_view text) {
  return json::read_record<Credential>(text, Reader::Origin::Text, read_credential);
}
Result<Pairing> parse_pairing(std::string_view text) {
  return json::read_record<Pairing>(text, Reader::Origin::Text, read_pairing);
}
Result<CommandSpec> parse_command_spec(std::string_view text) {
  return json::read_record<CommandSpec>(text, Reader::Origin::Text, read_command_spec);
}
Result<ScopeSet> parse_scope_set(std::string_view text) {
  return json::read_record<ScopeSet>(text, Reader::Origin::Text, read_scope_set);
}

Result<GrantInfo> grant_info_from_json(const nlohmann::json& value) {
  return json::read_record<GrantInfo>(jvq_common::json::dump_compact(value), Reader::Origin::Value,
                                      read_grant_info);
}
Result<Credential> credential_from_json(const nlohmann::json& value) {
  return read_secret_value<Credential>(value, read_credential);
}
Result<Pairing> pairing_from_json(const nlohmann::json& value) {
  return read_secret_value<Pairing>(value, read_pairing);
}
Result<CommandSpec> command_spec_from_json(const nlohmann::json& value) {
  return json::read_record<CommandSpec>(jvq_common::json::dump_compact(value),
                                        Reader::Origin::Value, read_command_spec);
}
Result<ScopeSet> scope_set_from_json(const nlohmann::json& value) {
  return json::read_record<ScopeSet>(jvq_common::json::dump_compact(value), Reader::Origin::Value,
                                     read_scope_set);
}

Result<std::string> to_json(const GrantInfo& info) {
  return json::write_record([&](Writer& w) { write_grant_info(w, info); });
}

Result<std::string> to_json(const Credential& credential) {
  return json::write_record([&](Writer& w) { write_credential(w, credential); });
}

Result<std::string> to_json(const Pairing& p) {
  return json::write_record([&](Writer& w) {
    w.begin_object();
    w.key("id");
    w.string(p.id);
    w.key("account");
    w.string(p.account);
    w.key("controller");
    w.string(p.controller);
    w.key("name");
    w.string(p.name);
    w.key("scopes");
    write_scope_set(w, p.scopes);
    w.key("expires_ms");
    w.u64(p.expires_ms);
    w.key("credential");
    if (p.credential)
      write_credential(w, *p.credential);
    else
      w.null();
    w.end_object();
  });
}

Result<std::string> to_json(const CommandSpec& s) {
  return json::write_record([&](Writer& w) {
    w.begin_object();
    w.key("program");
    w.string(s.program);
    w.key("args");
    w.begin_array();
    for (const auto& a : s.args) w.string(a);
    w.end_array();
    w.key("cwd");
    w.path(s.cwd);
    w.key("env");
    w.begin_object();
    for (const auto& [k, v] : s.env) {
      w.key(k);
      w.string(v);
    }
    w.end_object();
    w.key("timeout_ms");
    w.u64(s.timeout_ms);
    w.key("label");
    w.string(s.label);
    w.key("depends_on");
    w.begin_array();
    for (const auto& d : s.depends_on) w.string(d);
    w.end_array();
    w.key("resource_group");
    if (s.resource_group)
      w.string(*s.resource_group);
    else
      w.null();
    w.end_object();
  });
}

std::string to_json(const ScopeSet& scopes) {
  Writer w;
  write_scope_set(w, scopes);
  return w.take();
}

}  // namespace job_store
