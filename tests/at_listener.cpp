// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Stands in for a screen reader on the accessibility bus (scripts/with-x.sh
// --at): listens to every object, window and focus event of every program
// and, as a screen reader does, reads the name, role, states, attributes,
// parent and children of each event's source.  That is what makes GTK's
// bridge describe objects and keep them for the reader.  Prints "ready"
// once it listens and stays until it is killed.
#include <atspi/atspi.h>

#include <cstdio>
#include <initializer_list>

namespace {

void read_source(AtspiEvent* event, void*) {
  if (AtspiAccessible* a = event->source) {
    g_free(atspi_accessible_get_name(a, nullptr));
    g_free(atspi_accessible_get_role_name(a, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(a)) g_object_unref(states);
    if (GHashTable* attributes = atspi_accessible_get_attributes(a, nullptr)) g_hash_table_unref(attributes);
    if (AtspiAccessible* parent = atspi_accessible_get_parent(a, nullptr)) g_object_unref(parent);
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n && i < 8; ++i)
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr)) g_object_unref(child);
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

int main() {
  if (atspi_init() < 0) {
    std::fputs("at_listener: no accessibility bus\n", stderr);
    return 1;
  }
  AtspiEventListener* listener = atspi_event_listener_new(read_source, nullptr, nullptr);
  for (const char* kind : {"object:", "window:", "focus:"}) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, kind, &error)) {
      std::fprintf(stderr, "at_listener: cannot listen to %s: %s\n", kind, error ? error->message : "?");
      return 1;
    }
  }
  std::puts("ready");
  std::fflush(stdout);
  atspi_event_main();
  return 0;
}
