#include "capture/openh264.hpp"

#include <dlfcn.h>

#include <mutex>

#include "jvq_common/base/log.hpp"

namespace capture {

namespace {

constexpr const char* kTarget = "capture::rendezvous_api::openh264";

// The decoder's C interface: a pointer to a table of functions, each taking the
// instance first. Only the two entries at the head of the table are used.
struct DecodingParam {
  char* reconstruction_file;
  unsigned int cpu_load;
  unsigned char target_dq_layer;
  int error_concealment;  // 2: slice copy
  bool parse_only;
  struct {
    unsigned int size;
    int bitstream_type;  // 0: AVC
  } video_property;
};
struct DecoderVtbl;
using Decoder = const DecoderVtbl*;
struct DecoderVtbl {
  long (*initialize)(Decoder* self, const DecodingParam* param);
  long (*uninitialize)(Decoder* self);
};
using CreateFn = long (*)(Decoder** out);
using DestroyFn = void (*)(Decoder* decoder);

std::mutex g_path_mu;
std::string g_path = QUILLON_OPENH264_LIBRARY;

}  // namespace

struct Oh264Decoder {
  void* library = nullptr;
  Decoder* decoder = nullptr;
  DestroyFn destroy = nullptr;
};

void set_openh264_library(std::string path) {
  std::lock_guard lk(g_path_mu);
  g_path = std::move(path);
}

std::string openh264_library() {
  std::lock_guard lk(g_path_mu);
  return g_path;
}

Oh264Decoder* oh264_dec_create() {
  const std::string path = openh264_library();
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  auto create = reinterpret_cast<CreateFn>(::dlsym(lib, "WelsCreateDecoder"));
  auto destroy = reinterpret_cast<DestroyFn>(::dlsym(lib, "WelsDestroyDecoder"));
  Decoder* dec = nullptr;
  if (create == nullptr || destroy == nullptr || create(&dec) != 0 || dec == nullptr) {
    ::dlclose(lib);
    return nullptr;
  }
  DecodingParam param{};
  param.target_dq_layer = 255;
  param.error_concealment = 2;
  if ((*dec)->initialize(dec, &param) != 0) {
    destroy(dec);
    ::dlclose(lib);
    return nullptr;
  }
  return new Oh264Decoder{lib, dec, destroy};
}

void oh264_dec_destroy(Oh264Decoder* d) {
  if (d == nullptr) return;
  if (d->decoder != nullptr) {
    (*d->decoder)->uninitialize(d->decoder);
    d->destroy(d->decoder);
  }
  if (d->library != nullptr) ::dlclose(d->library);
  delete d;
}

bool run_openh264_probe() {
  bool available = false;
  if (Oh264Decoder* d = oh264_dec_create()) {
    oh264_dec_destroy(d);
    available = true;
  }
  JVQ_INFO(kTarget, "OpenH264 decoder probe: built_in=true, available={}", available);
  return available;
}

bool probe_openh264_decoder() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] { available = run_openh264_probe(); });
  return available;
}

}  // namespace capture
