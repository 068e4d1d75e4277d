#pragma once
// Whether this process can decode H.264 in software: one OpenH264 decoder is created
// and destroyed once. The library is opened at run time, so a machine without it
// only loses H.264 instead of failing to start.
#include <string>

namespace capture {

// One OpenH264 decoder instance and the library it came from.
struct Oh264Decoder;

// A decoder from the configured library, or null when the library cannot be opened or
// the decoder cannot be created or initialised.
Oh264Decoder* oh264_dec_create();
// Releases `decoder` (null is ignored).
void oh264_dec_destroy(Oh264Decoder* decoder);

// The library file to open (QUILLON_OPENH264_LIBRARY of the build unless set).
void set_openh264_library(std::string path);
std::string openh264_library();

// The availability, probed at the first call of the process and kept.
bool probe_openh264_decoder();
// One probe now, with its info line; what probe_openh264_decoder runs once.
bool run_openh264_probe();

}  // namespace capture
