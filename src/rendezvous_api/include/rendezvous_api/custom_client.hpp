#pragma once
// The signed custom client configuration: "custom.txt" in the app bundle's Resources
// directory, Base64 of an Ed25519-signed JSON object that can rename the application,
// give options defaults, force options and preset further values. Only a file signed
// with the build's key is applied; anything else changes nothing.
#include <filesystem>
#include <string_view>

namespace rendezvous_api {

// The build's verification key (Base64).
std::string_view custom_client_public_key();

// Looks for "../Resources/custom.txt" beside the running executable and applies it.
// Never fails: problems are logged and leave every setting unchanged.
void load_custom_client();
// The same for a given executable path, verified with the build's key or the given one.
void load_custom_client_beside(const std::filesystem::path& executable);
void load_custom_client_beside(const std::filesystem::path& executable,
                               std::string_view public_key_base64);

// Verifies and applies one configuration text (trimmed), with the build's key or the
// given one.
void load_custom_client_config(std::string_view text);
void load_custom_client_config(std::string_view text, std::string_view public_key_base64);

}  // namespace rendezvous_api
