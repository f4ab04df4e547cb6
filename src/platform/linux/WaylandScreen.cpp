// One connection, the registry's outputs bound, two round trips, and the
// connection closed again.
#include "platform/linux/WaylandScreen.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillobe {

namespace {

struct Output {
  wl_output* proxy = nullptr;
  int32_t width = 0, height = 0;  // the current mode, as the panel scans it
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

struct Outputs {
  std::vector<Output> found;
};

void OnGeometry(void* data, wl_output* proxy, int32_t /*x*/, int32_t /*y*/, int32_t /*mmWidth*/,
                int32_t /*mmHeight*/, int32_t /*subpixel*/, const char* /*make*/,
                const char* /*model*/, int32_t transform) {
  for (Output& output : static_cast<Outputs*>(data)->found) {
    if (output.proxy == proxy) output.transform = transform;
  }
}

void OnMode(void* data, wl_output* proxy, uint32_t flags, int32_t width, int32_t height,
            int32_t /*refresh*/) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  for (Output& output : static_cast<Outputs*>(data)->found) {
    if (output.proxy == proxy) {
      output.width = width;
      output.height = height;
    }
  }
}

void OnDone(void* /*data*/, wl_output* /*proxy*/) {}
void OnScale(void* /*data*/, wl_output* /*proxy*/, int32_t /*factor*/) {}

const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  if (std::string_view(interface) != wl_output_interface.name) return;
  auto* outputs = static_cast<Outputs*>(data);
  Output output;
  // Version 2 brings the done and scale events; the mode and the turn are in 1.
  output.proxy = static_cast<wl_output*>(
      wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
  if (output.proxy == nullptr) return;
  outputs->found.push_back(output);
  wl_output_add_listener(output.proxy, &kOutputListener, outputs);
}

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

std::optional<WorkArea> ReadWaylandWorkArea() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if ((socket == nullptr || socket[0] == '\0') && std::getenv("WAYLAND_SOCKET") == nullptr) {
    return std::nullopt;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::nullopt;
  Outputs outputs;
  wl_registry* registry = wl_display_get_registry(display);
  std::optional<WorkArea> area;
  if (registry != nullptr) {
    wl_registry_add_listener(registry, &kRegistryListener, &outputs);
    // The first round trip brings the globals, the second their outputs' events.
    bool answered = wl_display_roundtrip(display) >= 0;
    answered = answered && wl_display_roundtrip(display) >= 0;
    if (answered) {
      // The globals come in the order the compositor made them.
      const auto first =
          std::find_if(outputs.found.begin(), outputs.found.end(),
                       [](const Output& output) { return output.width > 0 && output.height > 0; });
      if (first != outputs.found.end()) {
        // 90 and 270 degrees, mirrored or not, are the odd transforms.
        const bool turned = (first->transform & 1) != 0;
        area = WorkArea{0, 0, turned ? first->height : first->width,
                        turned ? first->width : first->height};
      }
    }
    for (const Output& output : outputs.found) wl_output_destroy(output.proxy);
    wl_registry_destroy(registry);
  }
  wl_display_disconnect(display);
  return area;
}

}  // namespace quillobe
