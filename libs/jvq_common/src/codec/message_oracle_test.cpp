// Our generated code against libprotobuf's, protoc and python3-protobuf for the same
// .proto files: every reader must accept what the other side writes, with equal
// content. Random messages come from libprotobuf reflection, so every field of every
// message type is covered without code per field.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "codec/pb/hex_for_test.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "peer_message.pb.h"
#include "rendezvous_message.pb.h"
#include "testing/testing.hpp"

namespace jvq_common {
namespace {

namespace gp = google::protobuf;
using pb::testing::hex;
using pb::testing::to_hex;

class Filler {
 public:
  explicit Filler(std::uint64_t seed) : rng_(seed) {}

  void fill(gp::Message& m, int depth) {
    const gp::Descriptor* d = m.GetDescriptor();
    const gp::Reflection* r = m.GetReflection();
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
      const gp::OneofDescriptor* o = d->oneof_decl(i);
      // Top-level unions always get a member so that every member is reached.
      if (depth > 0 && pick(3) == 0) continue;
      set_one(m, r, o->field(static_cast<int>(pick(o->field_count()))), depth);
    }
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      if (f->real_containing_oneof() || pick(2) == 0) continue;
      if (f->is_repeated()) {
        for (std::uint64_t n = pick(4); n > 0; --n) add_one(m, r, f, depth);
      } else {
        set_one(m, r, f, depth);
      }
    }
    if (pick(4) == 0) {
      // Ascending numbers and, per number, the order in which our writer groups kinds.
      gp::UnknownFieldSet* u = r->MutableUnknownFields(&m);
      std::uint32_t number = 1000 + static_cast<std::uint32_t>(pick(50));
      u->AddFixed32(number, static_cast<std::uint32_t>(rng_()));
      u->AddVarint(number, rng_());
      u->AddLengthDelimited(number + 1, bytes());
      u->AddFixed64(number + 2, rng_());
    }
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return rng_() % n; }

  std::int64_t number() {
    static const std::int64_t edges[] = {0,         1,         -1,        127,      128,
                                         INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
    return pick(2) ? edges[pick(std::size(edges))] : static_cast<std::int64_t>(rng_() >> pick(64));
  }
  std::string text() {
    static const char* pieces[] = {"a",  "Z", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                   "\\", "\""};
    std::string s;
    for (std::uint64_t n = pick(6); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  }
  std::string bytes() {
    std::string s(pick(9), '\0');
    for (char& c : s) c = static_cast<char>(rng_());
    return s;
  }
  double real() {
    // -0.0 is left out: a known difference, tested on its own.
    static const double v[] = {0.0, 1.5, -2.25, 1e300, std::numeric_limits<double>::infinity()};
    return v[pick(std::size(v))];
  }
  int enum_value(const gp::FieldDescriptor* f) {
    if (pick(4) == 0) return static_cast<int>(number());  // proto3 keeps unnamed values
    const gp::EnumDescriptor* e = f->enum_type();
    return e->value(static_cast<int>(pick(e->value_count())))->number();
  }

  void set_one(gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    using F = gp::FieldDescriptor;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32:
        r->SetInt32(&m, f, static_cast<std::int32_t>(number()));
        break;
      case F::CPPTYPE_UINT32:
        r->SetUInt32(&m, f, static_cast<std::uint32_t>(number()));
        break;
      case F::CPPTYPE_INT64:
        r->SetInt64(&m, f, number());
        break;
      case F::CPPTYPE_UINT64:
        r->SetUInt64(&m, f, static_cast<std::uint64_t>(number()));
        break;
      case F::CPPTYPE_BOOL:
        r->SetBool(&m, f, pick(2));
        break;
      case F::CPPTYPE_DOUBLE:
        r->SetDouble(&m, f, real());
        break;
      case F::CPPTYPE_ENUM:
        r->SetEnumValue(&m, f, enum_value(f));
        break;
      case F::CPPTYPE_STRING:
        r->SetString(&m, f, f->type() == F::TYPE_STRING ? text() : bytes());
        break;
      case F::CPPTYPE_MESSAGE: {
        gp::Message* sub = r->MutableMessage(&m, f);
        if (depth < 4) fill(*sub, depth + 1);
        break;
      }
      default:
        FAIL() << "unhandled type of " << f->full_name();
    }
  }

  void add_one(gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    using F = gp::FieldDescriptor;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32:
        r->AddInt32(&m, f, static_cast<std::int32_t>(number()));
        break;
      case F::CPPTYPE_STRING:
        r->AddString(&m, f, f->type() == F::TYPE_STRING ? text() : bytes());
        break;
      case F::CPPTYPE_MESSAGE: {
        gp::Message* sub = r->AddMessage(&m, f);
        if (depth < 4) fill(*sub, depth + 1);
        break;
      }
      default:
        FAIL() << "unhandled list type of " << f->full_name();
    }
  }

  std::mt19937_64 rng_;
};

template <class Ours>
void check_round_trips(const gp::Message& prototype, int count, std::uint64_t seed) {
  Filler filler(seed);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<gp::Message> theirs(prototype.New());
    filler.fill(*theirs, 0);
    std::string a = theirs->SerializeAsString();
    auto ours =
        pb::decode<Ours>(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()));
    ASSERT_TRUE(ours) << ours.error().message << " in " << theirs->ShortDebugString();
    auto b = pb::encode(*ours);

    std::unique_ptr<gp::Message> back(prototype.New());
    ASSERT_TRUE(back->ParseFromArray(b.data(), static_cast<int>(b.size())));
    gp::util::MessageDifferencer diff;
    std::string report;
    diff.ReportDifferencesToString(&report);
    ASSERT_TRUE(diff.Compare(*theirs, *back)) << report;

    auto again = pb::decode<Ours>(b);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *ours);
    EXPECT_EQ(pb::encode(*again), b) << "encode, parse, encode changed the bytes";
  }
}

TEST(MessageOracle, LibprotobufAndOursReadEachOther) {
  check_round_trips<msg::PeerMessage>(quillon::msg::PeerMessage(), 3000, 1);
  check_round_trips<msg::IdentityPayload>(quillon::msg::IdentityPayload(), 200, 2);
  check_round_trips<msg::RendezvousMessage>(quillon::msg::RendezvousMessage(), 2000, 3);
}

// Where our rules differ from libprotobuf's on purpose.
TEST(MessageOracle, DeliberateDifferencesFromLibprotobuf) {
  auto parse_theirs = [](const std::vector<std::uint8_t>& b) {
    quillon::msg::PeerMessage m;
    EXPECT_TRUE(m.ParseFromArray(b.data(), static_cast<int>(b.size())));
    return m;
  };
  // A oneof member is written after the plain fields; libprotobuf writes by number.
  msg::FlagsAndChoice fac;
  fac.flag_a = true;
  fac.extra_code = 2;
  fac.set_unsigned_b(3);
  EXPECT_EQ(to_hex(pb::encode(fac)), "08 01 48 02 28 03");
  quillon::msg::FlagsAndChoice theirs_fac;
  theirs_fac.set_flag_a(true);
  theirs_fac.set_extra_code(2);
  theirs_fac.set_unsigned_b(3);
  std::string theirs_bytes = theirs_fac.SerializeAsString();
  EXPECT_EQ(to_hex(std::span(reinterpret_cast<const std::uint8_t*>(theirs_bytes.data()),
                             theirs_bytes.size())),
            "08 01 28 03 48 02");

  // A member that occurs twice is replaced, not merged.
  auto both = hex("3A 03 0A 01 61 3A 03 2A 01 62");  // peer_id "a", then my_name "b"
  auto ours = peer_message_parse(both);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->peer_login()->peer_id, "");
  EXPECT_EQ(ours->peer_login()->my_name, "b");
  EXPECT_EQ(parse_theirs(both).peer_login().peer_id(), "a");  // libprotobuf merges

  // An int32 out of range fails for us; libprotobuf truncates.
  auto wide = hex("52 06 08 80 80 80 80 08");
  EXPECT_FALSE(peer_message_parse(wide));
  EXPECT_EQ(parse_theirs(wide).code_and_pair().code(), INT32_MIN);

  // -0.0 is not written by us; libprotobuf writes it.
  quillon::msg::DescriptionEntry neg;
  neg.set_real_9(-0.0);
  EXPECT_EQ(neg.ByteSizeLong(), 9u);
  msg::DescriptionEntry ours_neg;
  ours_neg.real_9 = -0.0;
  EXPECT_TRUE(pb::encode(ours_neg).empty());

  // Groups are dropped by us and kept by libprotobuf; other unknown fields both keep.
  auto grouped = hex("2A 00 C3 02 08 01 C4 02 C0 02 07");
  auto ours_g = peer_message_parse(grouped);
  ASSERT_TRUE(ours_g);
  EXPECT_EQ(to_hex(peer_message_to_bytes(*ours_g)), "2A 00 C0 02 07");
  EXPECT_EQ(parse_theirs(grouped).ByteSizeLong(), grouped.size());
}

std::vector<std::pair<std::string, std::string>> samples(const gp::Message& prototype, int count,
                                                         std::uint64_t seed, bool ours_peer) {
  // (our encoding, libprotobuf's deterministic encoding) of the same content.
  Filler filler(seed);
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<gp::Message> m(prototype.New());
    filler.fill(*m, 0);
    std::string a = m->SerializeAsString();
    auto in = std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    std::vector<std::uint8_t> b = ours_peer
                                      ? peer_message_to_bytes(*peer_message_parse(in))
                                      : rendezvous_message_to_bytes(*rendezvous_message_parse(in));
    std::string det;
    {
      gp::io::StringOutputStream s(&det);
      gp::io::CodedOutputStream c(&s);
      c.SetSerializationDeterministic(true);
      m->SerializeToCodedStream(&c);
    }
    out.emplace_back(std::string(b.begin(), b.end()), det);
  }
  return out;
}

void write_file(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

TEST(MessageOracle, ProtocDecodesWhatWeWrite) {
  if (!quillon_testing::have_program("protoc")) GTEST_SKIP() << "protoc not installed";
  struct Kind {
    const gp::Message& prototype;
    const char* proto;
    bool peer;
  };
  for (const Kind& k :
       {Kind{quillon::msg::PeerMessage::default_instance(), "peer_message.proto", true},
        Kind{quillon::msg::RendezvousMessage::default_instance(), "rendezvous_message.proto",
             false}}) {
    int i = 0;
    for (const auto& [ours, theirs] : samples(k.prototype, 15, 7, k.peer)) {
      auto raw =
          quillon_testing::run_command({"protoc", "--decode_raw"}, std::chrono::seconds(30), ours);
      EXPECT_EQ(raw.exit_code, 0) << k.proto << " sample " << i;
      auto typed = quillon_testing::run_command(
          {"protoc", "-I", JVQ_PROTO_DIR, "-I", JVQ_PROTOBUF_INCLUDE,
           "--decode=" + k.prototype.GetDescriptor()->full_name(), k.proto},
          std::chrono::seconds(30), ours);
      ASSERT_EQ(typed.exit_code, 0) << k.proto << " sample " << i;
      std::unique_ptr<gp::Message> m(k.prototype.New());
      ASSERT_TRUE(m->ParseFromString(theirs));
      std::string text;
      gp::TextFormat::PrintToString(*m, &text);
      EXPECT_EQ(typed.out, text) << k.proto << " sample " << i;
      ++i;
    }
  }
}

TEST(MessageOracle, PythonProtobufReadsWhatWeWrite) {
  std::string python = quillon_testing::system_python();
  if (!quillon_testing::have_program("protoc") || python.empty()) GTEST_SKIP();
  quillon_testing::TempDir dir;
  auto gen =
      quillon_testing::run_command({"protoc", "-I", JVQ_PROTO_DIR, "-I", JVQ_PROTOBUF_INCLUDE,
                                    "--python_out=" + dir.path().string(), "jvq_options.proto",
                                    "peer_message.proto", "rendezvous_message.proto"});
  ASSERT_EQ(gen.exit_code, 0);
  write_file(
      dir.path() / "reread.py",
      "import sys\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import peer_message_pb2, rendezvous_message_pb2\n"
      "kinds = {'p': peer_message_pb2.PeerMessage, 'r': rendezvous_message_pb2.RendezvousMessage}\n"
      "for line in sys.stdin:\n"
      "    kind, data = line.split()\n"
      "    m = kinds[kind]()\n"
      "    m.ParseFromString(b'' if data == '-' else bytes.fromhex(data))\n"
      "    print(m.SerializeToString(deterministic=True).hex())\n");
  std::string input, want;
  for (bool peer : {true, false}) {
    const gp::Message& proto =
        peer ? static_cast<const gp::Message&>(quillon::msg::PeerMessage::default_instance())
             : quillon::msg::RendezvousMessage::default_instance();
    for (const auto& [ours, theirs] : samples(proto, 300, 11, peer)) {
      auto tohex = [](const std::string& s) {
        std::string h;
        for (unsigned char c : s) h += fmt::format("{:02x}", c);
        return h;
      };
      input += std::string(peer ? "p " : "r ") + (ours.empty() ? "-" : tohex(ours)) + "\n";
      want += tohex(theirs) + "\n";
    }
  }
  auto run = quillon_testing::run_command(
      {python, (dir.path() / "reread.py").string(), dir.path().string()}, std::chrono::seconds(60),
      input);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, want);
}

}  // namespace
}  // namespace jvq_common
