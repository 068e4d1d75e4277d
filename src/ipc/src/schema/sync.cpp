#include "schema/parts.hpp"

namespace ipc::shape {

// ---- settings-sync records (read leniently) ------------------------------------------------

using jvq_common::config::KeyPair;

// The key pair travels as [secret, public], two byte arrays.
struct KeyPairShape {
  using value_type = KeyPair;
  static void write(Writer& w, const KeyPair& k) {
    w.raw('[');
    w.bytes(k.secret_key);
    w.raw(',');
    w.bytes(k.public_key);
    w.raw(']');
  }
  template <class S>
  static Result<KeyPair> read(S& s) {
    IPC_TRY(t, (Tuple<Bytes, Bytes>::read(s)));
    KeyPair k;
    auto& secret = std::get<0>(*t);
    k.secret_key.assign(secret.begin(), secret.end());
    jvq_common::secure_wipe(secret.data(), secret.size());
    k.public_key = std::move(std::get<1>(*t));
    return k;
  }
};

template <>
struct RecordTraits<Socks5Server> {
  using R = Socks5Server;
  static constexpr std::string_view name = "Socks5Server";
  static constexpr bool object_only = false;
  static constexpr bool defaults = true;
  static constexpr auto fields = std::tuple{field<Lenient<Str>>("proxy", &R::proxy),
                                            field<Lenient<Str>>("username", &R::username),
                                            field<Lenient<Str>>("password", &R::password)};
};

template <>
struct RecordTraits<Config> {
  using R = Config;
  static constexpr std::string_view name = "Config";
  static constexpr bool object_only = false;
  static constexpr bool defaults = true;
  static constexpr auto fields = std::tuple{
      field<Lenient<Str>>("id", &R::id),
      field<Lenient<Str>>("enc_id", &R::enc_id),
      field<Lenient<Str>>("password", &R::password),
      field<Lenient<Str>>("salt", &R::salt),
      field<Lenient<KeyPairShape>>("key_pair", &R::key_pair),
      field<Lenient<Bool>>("key_confirmed", &R::key_confirmed),
      field<Lenient<Map<Bool, decltype(R::keys_confirmed)>>>("keys_confirmed", &R::keys_confirmed)};
  // An empty ID is left out.
  static bool omit(const R& r, std::size_t field) { return field == 0 && r.id.empty(); }
};

template <>
struct RecordTraits<Config2> {
  using R = Config2;
  static constexpr std::string_view name = "Config2";
  static constexpr bool object_only = false;
  static constexpr bool defaults = true;
  static constexpr auto fields = std::tuple{
      field<Lenient<Str>>("rendezvous_server", &R::rendezvous_server),
      field<Lenient<I32>>("nat_type", &R::nat_type), field<Lenient<I32>>("serial", &R::serial),
      field<Lenient<Str>>("unlock_pin", &R::unlock_pin),
      field<Lenient<Str>>("trusted_devices", &R::trusted_devices),
      // A proxy record that does not read refuses the message.
      field<Opt<Record<Socks5Server>>>("socks", &R::socks),
      field<Lenient<Map<Str, decltype(R::options)>>>("options", &R::options)};
};

IPC_DEFINE_SHAPE(SocksShape, Record<Socks5Server>)
using SyncPairImpl = Tuple<Record<Config>, Record<Config2>>;
IPC_DEFINE_SHAPE(SyncPairShape, SyncPairImpl)

}  // namespace ipc::shape
