// Decoded records of one input stay within the decoded-cost budget: inputs made of
// tiny list elements or unknown fields, which used to grow memory by 25 to 80 times
// their size, are refused or held to the budget; real messages of the same shapes parse.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "codec/heap_growth.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"

// Heap bytes taken since a measurement began, and their highest mark: this binary's
// operator new counts while a measurement runs, so a parse's peak is seen as it happens
// (a size held afterwards says nothing about the vectors that grew on the way).
namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void count_alloc(void* p) noexcept {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                                    std::memory_order_relaxed) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void count_free(void* p) noexcept {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* counted_new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  count_alloc(p);
  return p;
}

void* counted_new_aligned(std::size_t n, std::align_val_t a) {
  const auto align = std::max(static_cast<std::size_t>(a), sizeof(void*));
  void* p = std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  count_alloc(p);
  return p;
}

void counted_delete(void* p) noexcept {
  count_free(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return counted_new_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_new_aligned(n, a); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }

std::size_t quillon_testing::peak_heap_growth(const std::function<void()>& f) {
  g_live.store(0);
  g_peak.store(0);
  g_counting.store(true);
  f();
  g_counting.store(false);
  return static_cast<std::size_t>(g_peak.load());
}

namespace jvq_common {
namespace {

// The highest heap growth while `f` runs.
std::size_t peak_growth(const std::function<void()>& f) {
  return quillon_testing::peak_heap_growth(f);
}

using Bytes = std::vector<std::uint8_t>;

void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// `tag` (one or two bytes) and the length-delimited body.
Bytes wrap(std::initializer_list<std::uint8_t> tag, const Bytes& body) {
  Bytes out(tag);
  put_varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes repeat(const Bytes& unit, std::size_t n) {
  Bytes out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// The parse result: nothing on success (with the bytes of records held), or the error.
struct Outcome {
  bool parsed = false;
  std::size_t held = 0;
  std::string error;
};

template <class M>
Outcome outcome_of(const Result<M>& r, const std::function<std::size_t(const M&)>& held) {
  if (!r) return {false, 0, r.error().message};
  return {true, held(*r), {}};
}

Outcome parse_peer(const Bytes& in, std::function<std::size_t(const PeerMessage&)> held) {
  return outcome_of<PeerMessage>(peer_message_parse(in), held);
}
Outcome parse_rendezvous(const Bytes& in,
                         std::function<std::size_t(const RendezvousMessage&)> held) {
  return outcome_of<RendezvousMessage>(rendezvous_message_parse(in), held);
}

template <class V>
std::size_t bytes_of(const V& v) {
  return v.size() * sizeof(typename V::value_type);
}

const std::string kTooCostly = pb::parse_error_text(pb::ParseError::TooCostly);

struct HostileCase {
  const char* name;
  // Input with about `n` repeated units, and its outcome.
  std::function<Bytes(std::size_t)> build;
  std::function<Outcome(const Bytes&)> parse;
  bool refused_at_1mib;  // its records cost more than the budget gives per byte
};

TEST(DecodeCost, TinyRecordsNeverHoldMoreThanTheBudget) {
  const std::vector<HostileCase> cases = {
      {"unknown varints in a signed identity",
       [](std::size_t n) {
         return wrap({0x1A}, repeat({0x08, 0x00}, n));
       },
       [](const Bytes& in) {
         return parse_peer(in, [](const PeerMessage& m) {
           return m.signed_identity() ? bytes_of(m.signed_identity()->unknown_fields.fields()) : 0;
         });
       },
       true},
      {"unknown varints at the top",
       [](std::size_t n) {
         return repeat({0x08, 0x00}, n);
       },
       [](const Bytes& in) {
         return parse_peer(
             in, [](const PeerMessage& m) { return bytes_of(m.unknown_fields.fields()); });
       },
       true},
      {"empty peer description entries",
       [](std::size_t n) {
         return wrap({0xCA, 0x01}, repeat({0x22, 0x00}, n));
       },
       [](const Bytes& in) {
         return parse_peer(in, [](const PeerMessage& m) {
           return m.peer_description() ? bytes_of(m.peer_description()->entries) : 0;
         });
       },
       true},
      {"empty resolutions",
       [](std::size_t n) {
         return wrap({0xCA, 0x01}, wrap({0x5A}, repeat({0x0A, 0x00}, n)));
       },
       [](const Bytes& in) {
         return parse_peer(in, [](const PeerMessage& m) {
           const auto* d = m.peer_description();
           return d && d->resolution_list ? bytes_of(d->resolution_list->resolutions) : 0;
         });
       },
       true},
      {"empty tunnelled request headers",
       [](std::size_t n) {
         return wrap({0xDA, 0x01}, repeat({0x1A, 0x00}, n));
       },
       [](const Bytes& in) {
         return parse_rendezvous(in, [](const RendezvousMessage& m) {
           return m.http_proxy_request() ? bytes_of(m.http_proxy_request()->headers) : 0;
         });
       },
       true},
      // 32 bytes of text record per two input bytes: the full rate of the budget, held to
      // it while the input is small, refused once the lower rate beyond takes over.
      {"empty peer ids",
       [](std::size_t n) {
         return wrap({0xBA, 0x01}, repeat({0x12, 0x00}, n));
       },
       [](const Bytes& in) {
         return parse_rendezvous(in, [](const RendezvousMessage& m) {
           return m.online_request() ? bytes_of(m.online_request()->peers) : 0;
         });
       },
       true},
  };
  for (const auto& c : cases) {
    for (std::size_t n : {std::size_t{100}, std::size_t{32} << 10, std::size_t{512} << 10}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " units");
      const Bytes in = c.build(n);
      const Outcome o = c.parse(in);
      if (o.parsed) {
        EXPECT_LE(o.held, pb::decode_cost_budget(in.size()))
            << "input of " << in.size() << " bytes";
      } else {
        EXPECT_EQ(o.error, kTooCostly);
      }
      if (n == 100) {
        EXPECT_TRUE(o.parsed) << "a small input is within the floor: " << o.error;
      }
      if (n == (std::size_t{512} << 10)) {
        EXPECT_EQ(!o.parsed, c.refused_at_1mib) << o.error;
      }
    }
  }
}

// Large real messages of the same shapes parse, well within the budget.
TEST(DecodeCost, RealListsOfManyRecordsParse) {
  struct RealCase {
    const char* name;
    Bytes in;
    std::function<std::size_t(const Bytes&)> count;
    std::size_t want;
  };
  constexpr std::size_t kEntries = 40000;

  msg::FileReply listing_reply;
  auto& listing = listing_reply.mutable_dir_listing();
  listing.path = "/home/user/Documents";
  for (std::size_t i = 0; i < kEntries; ++i) {
    auto& e = listing.entries.emplace_back();
    e.entry_type = 4;
    char name[32];
    std::snprintf(name, sizeof name, "f%05zu.txt", i);
    e.name = name;
    e.size = i * 13;
    e.modified_time = 1700000000 + i;
  }
  PeerMessage listing_msg;
  listing_msg.set_file_reply(listing_reply);

  msg::HttpProxyRequest request;
  request.method = "POST";
  request.path = "/api/heartbeat";
  for (std::size_t i = 0; i < kEntries; ++i) {
    auto& h = request.headers.emplace_back();
    h.name = "X-" + std::to_string(i);
    h.value = "1";
  }
  RendezvousMessage request_msg;
  request_msg.set_http_proxy_request(request);

  msg::OnlineRequest online;
  online.id = "123456789";
  for (std::size_t i = 0; i < kEntries; ++i) online.peers.push_back(std::to_string(100000000 + i));
  RendezvousMessage online_msg;
  online_msg.set_online_request(online);

  msg::CodeAndPair codes;
  codes.codes.assign(4 * kEntries, 1);
  PeerMessage codes_msg;
  codes_msg.set_code_and_pair(codes);

  const std::vector<RealCase> cases = {
      {"directory listing", pb::encode(listing_msg),
       [](const Bytes& in) {
         auto m = peer_message_parse(in);
         return m && m->file_reply() && m->file_reply()->dir_listing()
                    ? m->file_reply()->dir_listing()->entries.size()
                    : 0;
       },
       kEntries},
      {"tunnelled request headers", pb::encode(request_msg),
       [](const Bytes& in) {
         auto m = rendezvous_message_parse(in);
         return m && m->http_proxy_request() ? m->http_proxy_request()->headers.size() : 0;
       },
       kEntries},
      {"peer ids", pb::encode(online_msg),
       [](const Bytes& in) {
         auto m = rendezvous_message_parse(in);
         return m && m->online_request() ? m->online_request()->peers.size() : 0;
       },
       kEntries},
      {"packed numbers of one byte", pb::encode(codes_msg),
       [](const Bytes& in) {
         auto m = peer_message_parse(in);
         return m && m->code_and_pair() ? m->code_and_pair()->codes.size() : 0;
       },
       4 * kEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count(c.in), c.want);
  }
}

// Each list is reserved at exactly the size it ends with, whatever lies between its
// elements: singular fields, unknown fields, skipped groups, packed runs and single values.
TEST(DecodeCost, ListsAreReservedAtTheirFinalSize) {
  auto append = [](Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
  };
  Bytes listing;
  for (int i = 0; i < 1000; ++i) {
    append(listing, wrap({0x1A}, {0x08, 0x04, 0x12, 0x01, 'a'}));
    if (i % 3 == 0) append(listing, {0x48, 0x05});              // unknown varint, kept
    if (i % 7 == 0) append(listing, {0x53, 0x08, 0x01, 0x54});  // group, skipped
    if (i % 11 == 0) append(listing, {0x08, 0x02});             // the singular id again
  }
  auto reply = peer_message_parse(wrap({0x92, 0x01}, wrap({0x0A}, listing)));
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(reply->file_reply() && reply->file_reply()->dir_listing());
  const auto& l = *reply->file_reply()->dir_listing();
  EXPECT_EQ(l.entries.size(), 1000u);
  EXPECT_EQ(l.entries.capacity(), l.entries.size());
  EXPECT_EQ(l.unknown_fields.size(), 334u);
  EXPECT_EQ(l.unknown_fields.capacity(), l.unknown_fields.size());

  Bytes codes;
  for (int i = 0; i < 500; ++i) {
    // 1, -1 (ten bytes) and 127 in one packed run, then 150 and 5 on their own.
    append(codes,
           wrap({0x22}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x7F}));
    append(codes, {0x20, 0x96, 0x01, 0x08, 0x01, 0x20, 0x05});
  }
  auto numbers = peer_message_parse(wrap({0x52}, codes));
  ASSERT_TRUE(numbers) << numbers.error().message;
  ASSERT_TRUE(numbers->code_and_pair());
  const auto& c = numbers->code_and_pair()->codes;
  ASSERT_EQ(c.size(), 2500u);
  EXPECT_EQ(c.capacity(), c.size());
  EXPECT_EQ((std::vector<std::int32_t>(c.end() - 5, c.end())),
            (std::vector<std::int32_t>{1, -1, 127, 150, 5}));
}

// The budget belongs to the whole input: records deep inside nested messages count
// against the same bytes.
TEST(DecodeCost, NestedRecordsShareOneBudget) {
  // Each resolution is an empty record inside a description inside the envelope; the
  // nesting adds bytes once, not per record.
  Bytes in = wrap({0xCA, 0x01}, wrap({0x5A}, repeat({0x0A, 0x00}, std::size_t{1} << 20)));
  auto m = peer_message_parse(in);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message, kTooCostly);
}

// A large frame after the keys takes at most four times its size while it is parsed,
// whether it is refused or kept: records of tiny elements are refused before they are
// built, and the lists that are kept are sized to what the frame holds.
TEST(DecodeCost, LargeFramePeaksAtFourTimesItsSize) {
  constexpr std::size_t kFrame = std::size_t{16} << 20;
  struct PeakCase {
    const char* name;
    Bytes in;
    bool (*parses)(const Bytes&);
    bool kept = false;  // a real message, which must parse
  };
  msg::FileReply listing_reply;
  auto& listing = listing_reply.mutable_dir_listing();
  listing.path = "/Users/user/Pictures";
  for (std::size_t i = 0; i < kFrame / 28; ++i) {
    auto& e = listing.entries.emplace_back();
    e.entry_type = 4;
    char name[32];
    std::snprintf(name, sizeof name, "%07zu.txt", i);
    e.name = name;
    e.size = 2000000 + i;
    e.modified_time = 1700000000 + i;
  }
  PeerMessage listing_msg;
  listing_msg.set_file_reply(std::move(listing_reply));
  auto peer = [](const Bytes& in) { return bool(peer_message_parse(in)); };
  auto rendezvous = [](const Bytes& in) { return bool(rendezvous_message_parse(in)); };
  Bytes id16 = {0x12, 0x10};
  id16.resize(18, '7');
  const std::vector<PeakCase> cases = {
      {"unknown varints in a signed identity", wrap({0x1A}, repeat({0x08, 0x00}, kFrame / 2)),
       peer},
      {"empty peer description entries", wrap({0xCA, 0x01}, repeat({0x22, 0x00}, kFrame / 2)),
       peer},
      {"empty tunnelled response headers", wrap({0xE2, 0x01}, repeat({0x12, 0x00}, kFrame / 2)),
       rendezvous},
      {"empty peer ids", wrap({0xBA, 0x01}, repeat({0x12, 0x00}, kFrame / 2)), rendezvous},
      {"peer ids of 16 characters", wrap({0xBA, 0x01}, repeat(id16, kFrame / id16.size())),
       rendezvous},
      {"one-byte packed numbers", wrap({0x52}, wrap({0x22}, Bytes(kFrame, 0x01))), peer},
      {"unknown one-byte values at the top", repeat({0x0A, 0x01, 0x00}, kFrame / 3), peer},
      {"directory listing", pb::encode(listing_msg), peer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool parsed = false;
    const std::size_t peak = peak_growth([&] { parsed = c.parses(c.in); });
    EXPECT_TRUE(parsed || !c.kept);
    EXPECT_LE(peak, 4 * c.in.size())
        << "peak " << peak << " for " << c.in.size() << " bytes, parsed " << parsed;
    std::printf("%-40s %9zu bytes: peak %10zu (%.2fx), %s\n", c.name, c.in.size(), peak,
                double(peak) / double(c.in.size()), parsed ? "parsed" : "refused");
  }
}

}  // namespace
}  // namespace jvq_common
