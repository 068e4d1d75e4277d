// The debug text of rendezvous messages never shows a secret: one row per field that
// carries one (keys, tokens, SDP with its ICE password, relay pairing IDs, tunnelled
// HTTP headers and bodies). Each message is built with libprotobuf's reflection, so a
// row names its field and nothing else; the marks in the .proto must match the rows.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_options.pb.h"
#include "rendezvous_message.pb.h"

namespace jvq_common {
namespace {

namespace gp = google::protobuf;

const std::string kMarker = "S3CRET-m4rker";

// "Type.field" of every field whose content the debug text must not show.
const std::set<std::string> kRedacted = {
    "RegisterPk.uuid",
    "RegisterPk.pk",
    "HealthCheck.token",
    "PunchHoleRequest.licence_key",
    "PunchHoleRequest.token",
    "PunchHoleRequest.switch_code",
    "PunchHoleRequest.webrtc_sdp_offer",
    "PunchHole.webrtc_sdp_offer",
    "PunchHoleSent.webrtc_sdp_answer",
    "PunchHoleResponse.pk",
    "PunchHoleResponse.webrtc_sdp_answer",
    "RequestRelay.uuid",
    "RequestRelay.licence_key",
    "RequestRelay.token",
    "RequestRelay.switch_code",
    "RelayResponse.uuid",
    "RelayResponse.pk",
    "RelayResponse.webrtc_sdp_answer",
    "KeyExchange.keys",
    "KeyExchange.signed_params",
    "HttpProxyRequest.headers",
    "HttpProxyRequest.body",
    "HttpProxyResponse.headers",
    "HttpProxyResponse.body",
    "IceCandidate.session_key",
};

std::string name_of(const gp::FieldDescriptor* f) {
  return f->containing_type()->name() + "." + f->name();
}

// The fields leading from the envelope to `target` (shortest path).
std::vector<const gp::FieldDescriptor*> path_to(const gp::FieldDescriptor* target) {
  const gp::Descriptor* root = quillon::msg::RendezvousMessage::descriptor();
  std::map<const gp::Descriptor*, std::vector<const gp::FieldDescriptor*>> seen{{root, {}}};
  std::deque<const gp::Descriptor*> todo{root};
  while (!todo.empty()) {
    const gp::Descriptor* d = todo.front();
    todo.pop_front();
    if (d == target->containing_type()) {
      auto path = seen[d];
      path.push_back(target);
      return path;
    }
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      if (f->message_type() == nullptr || seen.contains(f->message_type())) continue;
      auto path = seen[d];
      path.push_back(f);
      seen.emplace(f->message_type(), std::move(path));
      todo.push_back(f->message_type());
    }
  }
  return {};
}

// Puts `text` into the scalar field `f` of `m` (every string field of a nested element
// for a message field).
void put(gp::Message& m, const gp::FieldDescriptor* f, const std::string& text) {
  const gp::Reflection* r = m.GetReflection();
  if (f->message_type() != nullptr) {
    gp::Message* e = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
    for (int i = 0; i < f->message_type()->field_count(); ++i) {
      const gp::FieldDescriptor* inner = f->message_type()->field(i);
      if (inner->type() == gp::FieldDescriptor::TYPE_STRING) put(*e, inner, text);
    }
  } else if (f->is_repeated()) {
    r->AddString(&m, f, text);
  } else {
    r->SetString(&m, f, text);
  }
}

// Our debug texts (compact and expanded) of an envelope that holds `text` in `target`.
std::vector<std::string> texts_with(const gp::FieldDescriptor* target, const std::string& text) {
  auto path = path_to(target);
  EXPECT_FALSE(path.empty()) << name_of(target) << " is not reachable";
  quillon::msg::RendezvousMessage theirs;
  gp::Message* at = &theirs;
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    at = at->GetReflection()->MutableMessage(at, path[i]);
  if (!path.empty()) put(*at, path.back(), text);
  std::string wire = theirs.SerializeAsString();
  EXPECT_NE(wire.find(text), std::string::npos);
  auto ours = rendezvous_message_parse(
      std::span(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size()));
  EXPECT_TRUE(ours) << name_of(target);
  if (!ours) return {};
  return {fmt_rendezvous_message(*ours), fmt_rendezvous_message(*ours, true)};
}

const gp::FieldDescriptor* field_named(const std::string& dotted) {
  auto dot = dotted.find('.');
  const gp::Descriptor* d =
      quillon::msg::RendezvousMessage::descriptor()->file()->FindMessageTypeByName(
          dotted.substr(0, dot));
  return d == nullptr ? nullptr : d->FindFieldByName(dotted.substr(dot + 1));
}

TEST(RendezvousRedaction, TheMarkedFieldsAreExactlyTheSecretOnes) {
  const gp::FileDescriptor* file = quillon::msg::RendezvousMessage::descriptor()->file();
  std::set<std::string> marked;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const gp::Descriptor* d = file->message_type(i);
    for (int j = 0; j < d->field_count(); ++j)
      if (d->field(j)->options().GetExtension(quillon::options::redact))
        marked.insert(name_of(d->field(j)));
  }
  EXPECT_EQ(marked, kRedacted);
}

TEST(RendezvousRedaction, NoSecretFieldShowsItsContent) {
  for (const std::string& row : kRedacted) {
    const gp::FieldDescriptor* f = field_named(row);
    ASSERT_NE(f, nullptr) << row;
    for (const std::string& t : texts_with(f, kMarker))
      EXPECT_EQ(t.find(kMarker), std::string::npos) << row << ": " << t;
  }
  // The same way of building shows a field that is no secret, so the rows above test
  // something.
  for (const std::string& t : texts_with(field_named("RegisterPeer.id"), kMarker))
    EXPECT_NE(t.find(kMarker), std::string::npos) << t;
}

// A tunnelled request's path is shown without its query, which may carry a token.
TEST(RendezvousRedaction, TunnelledPathsLoseTheirQuery) {
  const gp::FieldDescriptor* path = field_named("HttpProxyRequest.path");
  ASSERT_NE(path, nullptr);
  for (const std::string& t : texts_with(path, "/api/login?access_token=" + kMarker)) {
    EXPECT_EQ(t.find(kMarker), std::string::npos) << t;
    EXPECT_NE(t.find("\"/api/login\""), std::string::npos) << t;
  }
  for (const std::string& t : texts_with(path, "/api/heartbeat"))
    EXPECT_NE(t.find("\"/api/heartbeat\""), std::string::npos) << t;
}

}  // namespace
}  // namespace jvq_common
