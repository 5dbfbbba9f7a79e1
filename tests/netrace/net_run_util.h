// Helpers of the network games of Pindrel processes on 127.0.0.1: free ports, scripted key
// presses and the searches in the games' logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Zentri/devices/network/VQConnectionDevice.h"

namespace vqtest {

// A free port on 127.0.0.1 for a layer of the given code (looked up through the connection
// device; a short race with another program taking it is possible but rare).
inline uint32_t FreePort(VQConnectionDevice& device, uint32_t code) {
  VQNetAddress any = VQnet_MakeAddress(127, 0, 0, 1, 0);
  VQProtocolLayer* layer = device.CreateLayer(&any, VQNET_LAYER_MODE, code);
  if (layer == nullptr || !layer->Start()) return 0;
  const uint32_t port = layer->GetLocalPort();
  device.DeleteLayer(layer);
  return port;
}

// The input-script lines of one press of a key at a frame.
inline std::string Press(int frame, const std::string& key) {
  return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
         key + " up\n";
}

inline bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// How many times a text holds another.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace vqtest
