#include "ui_peers/peer.hpp"

#include <optional>

#include "jvq_common/json/reader.hpp"
#include "jvq_common/json/writer.hpp"

namespace ui_peers {

namespace {

namespace rd = jvq_common::json;
using jvq_common::Result;

// The faults of the text itself; what a record holds is checked by the reader below.
std::string_view peers_fault_text(rd::Fault f) {
  switch (f) {
    case rd::Fault::RecursionLimit: return "nested too deep";
    case rd::Fault::NotArray: return "not a list";
    case rd::Fault::NotObject: return "not an object";
    default: return "not valid JSON";
  }
}
constexpr rd::Rules kPeerRules{.max_depth = 64, .positions = true, .check_utf8 = true, .text = peers_fault_text};
// A page is read only where Qt's reader would take its text too; its faults are not shown.
constexpr rd::Rules kPageRules{.max_depth = 64, .check_utf8 = true, .underflow_fails = true, .text = peers_fault_text};

std::string_view kind_name(rd::Kind k) {
  switch (k) {
    case rd::Kind::Null: return "null";
    case rd::Kind::Bool: return "a boolean";
    case rd::Kind::Number: return "a number";
    case rd::Kind::String: return "a text";
    case rd::Kind::Array: return "a list";
    case rd::Kind::Object: return "an object";
  }
  return "a value";
}

std::unexpected<jvq_common::Error> type_error(std::string_view key, std::string_view due, rd::Kind had) {
  return jvq_common::fail("type error: \"" + std::string(key) + "\" must be " + std::string(due) + ", not " +
                          std::string(kind_name(had)));
}

QString qtext(std::string_view v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); }

struct PeerReader {
  rd::Stream s;
  // Values and keys with escapes are unescaped into these; a key stays readable while its
  // value is read.
  std::string scratch, key_scratch;

  explicit PeerReader(std::string_view text, const rd::Rules& rules = kPeerRules) : s(text, rules) {}

  // A text, or the empty text for null.
  Result<void> text(std::string_view key, QString& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == rd::Kind::Null) {
      out.clear();
      return s.read_null();
    }
    if (*k != rd::Kind::String) return type_error(key, "a text", *k);
    auto v = s.read_str(scratch);
    if (!v) return std::unexpected(v.error());
    out = qtext(*v);
    return {};
  }
  Result<void> tags(QStringList& out) {
    out.clear();
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == rd::Kind::Null) return s.read_null();
    if (*k != rd::Kind::Array) return type_error("tags", "a list", *k);
    if (auto b = s.begin_array(); !b) return b;
    bool first = true;
    for (;;) {
      auto more = s.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto e = s.peek();
      if (!e) return std::unexpected(e.error());
      if (*e != rd::Kind::String) return type_error("tags", "a list of texts", *e);
      auto v = s.read_str(scratch);
      if (!v) return std::unexpected(v.error());
      out << qtext(*v);
    }
  }
  // True only for the text "true"; any other value, of any type, is false.
  Result<void> relay_flag(bool& out) {
    out = false;
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != rd::Kind::String) return s.skip_value(true);
    auto v = s.read_str(scratch);
    if (!v) return std::unexpected(v.error());
    out = *v == "true";
    return {};
  }
  // A text, or the empty text for a value of any other type.
  Result<void> note(QString& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == rd::Kind::String) return text("note", out);
    out.clear();
    return s.skip_value(true);
  }
  Result<void> optional_flag(std::optional<bool>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == rd::Kind::Null) {
      out.reset();
      return s.read_null();
    }
    if (*k != rd::Kind::Bool) return type_error("same_server", "a boolean", *k);
    auto v = s.read_bool();
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
  }

  Result<void> member(std::string_view key, Peer& p) {
    if (key == "id") return text(key, p.id);
    if (key == "hash") return text(key, p.hash);
    if (key == "password") return text(key, p.password);
    if (key == "username") return text(key, p.username);
    if (key == "hostname") return text(key, p.hostname);
    if (key == "platform") return text(key, p.platform);
    if (key == "alias") return text(key, p.alias);
    if (key == "tags") return tags(p.tags);
    if (key == "forceAlwaysRelay") return relay_flag(p.forceAlwaysRelay);
    if (key == "rdpPort") return text(key, p.rdpPort);
    if (key == "rdpUsername") return text(key, p.rdpUsername);
    if (key == "loginName") return text(key, p.loginName);
    if (key == "device_group_name") return text(key, p.device_group_name);
    if (key == "note") return note(p.note);
    if (key == "same_server") return optional_flag(p.same_server);
    return s.skip_value(true);
  }

  Result<Peer> record() {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != rd::Kind::Object) return jvq_common::fail("a peer must be an object, not " + std::string(kind_name(*k)));
    if (auto b = s.begin_object(); !b) return std::unexpected(b.error());
    Peer p;
    bool first = true;
    for (;;) {
      auto next = s.next_key(first, key_scratch);
      if (!next) return std::unexpected(next.error());
      if (!*next) return p;
      if (auto m = member(**next, p); !m) return std::unexpected(m.error());
    }
  }

  // The peers of a list at the reader's place, appended to `out`.
  Result<void> list(std::vector<Peer>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != rd::Kind::Array) return jvq_common::fail("the peers must be a list, not " + std::string(kind_name(*k)));
    if (auto b = s.begin_array(); !b) return b;
    bool first = true;
    for (;;) {
      auto more = s.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto p = record();
      if (!p) return std::unexpected(p.error());
      out.push_back(std::move(*p));
    }
  }

  Result<void> end() {
    if (!s.at_end()) return jvq_common::fail("not valid JSON: more after the value");
    return {};
  }
};

void put_text(rd::Writer& w, std::string_view key, const QString& v, bool first = false) {
  if (!first) w.raw(',');
  w.key(key);
  w.string(v.toStdString());
}

void put_tags(rd::Writer& w, const QStringList& tags) {
  w.raw(',');
  w.key("tags");
  w.raw('[');
  for (qsizetype i = 0; i < tags.size(); ++i) {
    if (i) w.raw(',');
    w.string(tags[i].toStdString());
  }
  w.raw(']');
}

}  // namespace

std::string toJson(const Peer& p) {
  rd::Writer w;
  w.raw('{');
  put_text(w, "id", p.id, true);
  put_text(w, "hash", p.hash);
  put_text(w, "password", p.password);
  put_text(w, "username", p.username);
  put_text(w, "hostname", p.hostname);
  put_text(w, "platform", p.platform);
  put_text(w, "alias", p.alias);
  put_tags(w, p.tags);
  put_text(w, "forceAlwaysRelay", p.forceAlwaysRelay ? QStringLiteral("true") : QStringLiteral("false"));
  put_text(w, "rdpPort", p.rdpPort);
  put_text(w, "rdpUsername", p.rdpUsername);
  put_text(w, "loginName", p.loginName);
  put_text(w, "device_group_name", p.device_group_name);
  put_text(w, "note", p.note);
  w.raw(',');
  w.key("same_server");
  if (p.same_server)
    w.boolean(*p.same_server);
  else
    w.null();
  w.raw('}');
  return w.take();
}

std::string toCustomJson(const Peer& p, bool includingHash) {
  rd::Writer w;
  w.raw('{');
  put_text(w, "id", p.id, true);
  put_text(w, "username", p.username);
  put_text(w, "hostname", p.hostname);
  put_text(w, "platform", p.platform);
  put_text(w, "alias", p.alias);
  put_tags(w, p.tags);
  if (includingHash) put_text(w, "hash", p.hash);
  w.raw('}');
  return w.take();
}

std::string toGroupCacheJson(const Peer& p) {
  rd::Writer w;
  w.raw('{');
  put_text(w, "id", p.id, true);
  put_text(w, "username", p.username);
  put_text(w, "hostname", p.hostname);
  put_text(w, "platform", p.platform);
  put_text(w, "loginName", p.loginName);
  put_text(w, "device_group_name", p.device_group_name);
  w.raw('}');
  return w.take();
}

Result<Peer> fromJson(std::string_view object) {
  PeerReader r(object);
  auto p = r.record();
  if (!p) return p;
  if (auto e = r.end(); !e) return std::unexpected(e.error());
  return p;
}

Result<std::vector<Peer>> decodePeerList(std::string_view text) {
  std::vector<Peer> out;
  if (text.empty()) return out;
  PeerReader r(text);
  if (auto l = r.list(out); !l) return std::unexpected(l.error());
  if (auto e = r.end(); !e) return std::unexpected(e.error());
  return out;
}

std::optional<PeerPage> readPeerPage(std::string_view text) {
  PeerReader r(text, kPageRules);
  if (!r.s.begin_object()) return std::nullopt;
  PeerPage page;
  bool first = true, seen_data = false;
  std::string scratch;
  for (;;) {
    auto key = r.s.next_key(first, scratch);
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string_view k = **key;
    if (k == "error") return std::nullopt;
    auto kind = r.s.peek();
    if (!kind) return std::nullopt;
    if (k == "total" && !page.hasTotal) {
      page.hasTotal = true;
      if (*kind == rd::Kind::Number) {
        auto v = r.s.read_number();
        if (!v) return std::nullopt;
        if (v->cls == rd::Number::Class::Unsigned && v->u <= kMaxPageTotal) page.total = static_cast<std::int64_t>(v->u);
        continue;
      }
    } else if (k == "data" && !seen_data) {
      seen_data = true;
      if (*kind == rd::Kind::Array) {
        page.data.emplace();
        if (!r.list(*page.data)) return std::nullopt;
        continue;
      }
    } else if (k == "total" || k == "data") {
      // Which of two members counts is the checked reader's to say.
      return std::nullopt;
    }
    if (!r.s.skip_value(true)) return std::nullopt;
  }
  if (!r.s.at_end()) return std::nullopt;
  return page;
}

}  // namespace ui_peers
