/* A pointer for a compositor that has none (headless sway): it adds a
 * virtual pointer to the seat and moves and clicks it as told, one command a
 * line on stdin, until stdin ends:
 *   move X Y        to X, Y of the WIDTH x HEIGHT output
 *   press BUTTON    left, right or middle
 *   release BUTTON
 *   click BUTTON    press and release
 * Each command is answered with "ok" on stdout once the compositor has it,
 * so a caller can wait for it. The pointer lives as long as this process:
 * a menu opened with it stays open. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static int button_code(const char* name) {
  if (strcmp(name, "left") == 0) return BTN_LEFT;
  if (strcmp(name, "right") == 0) return BTN_RIGHT;
  if (strcmp(name, "middle") == 0) return BTN_MIDDLE;
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT < commands\n", argv[0]);
    return 2;
  }
  const long width = strtol(argv[1], NULL, 10);
  const long height = strtol(argv[2], NULL, 10);
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "%s: the output's size must be positive\n", argv[0]);
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "%s: no Wayland display\n", argv[0]);
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (manager == NULL) {
    fprintf(stderr, "%s: the compositor has no zwlr_virtual_pointer_manager_v1\n", argv[0]);
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);

  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    char verb[16] = "", what[16] = "";
    long x = 0, y = 0;
    if (sscanf(line, "move %ld %ld", &x, &y) == 2) {
      if (x < 0 || y < 0 || x >= width || y >= height) {
        fprintf(stderr, "%s: %ld, %ld is off the output\n", argv[0], x, y);
        return 2;
      }
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y,
                                              (uint32_t)width, (uint32_t)height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "%15s %15s", verb, what) == 2 && button_code(what) >= 0 &&
               (strcmp(verb, "press") == 0 || strcmp(verb, "release") == 0 ||
                strcmp(verb, "click") == 0)) {
      const uint32_t button = (uint32_t)button_code(what);
      if (strcmp(verb, "release") != 0) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
      if (strcmp(verb, "press") != 0) {
        if (strcmp(verb, "click") == 0) wl_display_roundtrip(display);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else {
      fprintf(stderr, "%s: not a command: %s", argv[0], line);
      return 2;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "%s: the compositor went\n", argv[0]);
      return 1;
    }
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
