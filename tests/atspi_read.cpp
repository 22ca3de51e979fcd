// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Reads an application's accessible objects over the accessibility bus the
// way a screen reader does: from a process of its own, through libatspi.
//   atspi_read PID
// Prints one line per object, depth first from each of the application's
// windows, its fields separated by tabs: its object path, its depth below
// the application (1: a window), its role, its name, and the names of the
// objects it is labelled by (separated by "|").  What a combo box holds (its
// values) and what a tree table holds (its rows) are not read.  Exits 1 when
// no application of that process shows up on the bus within 10 s.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A text on one line of its own field.
std::string field(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

// Takes the error, if any, and says whether there was one.
bool failed(GError*& error, const char* what) {
  if (!error) return false;
  std::fprintf(stderr, "atspi_read: %s: %s\n", what, error->message);
  g_clear_error(&error);
  return true;
}

std::string labels_of(AtspiAccessible* o) {
  std::string out;
  GError* error = nullptr;
  GArray* relations = atspi_accessible_get_relation_set(o, &error);
  if (failed(error, "relations") || !relations) return out;
  for (guint i = 0; i < relations->len; ++i) {
    AtspiRelation* r = g_array_index(relations, AtspiRelation*, i);
    if (atspi_relation_get_relation_type(r) == ATSPI_RELATION_LABELLED_BY) {
      for (gint t = 0; t < atspi_relation_get_n_targets(r); ++t) {
        AtspiAccessible* target = atspi_relation_get_target(r, t);
        gchar* name = atspi_accessible_get_name(target, &error);
        if (!failed(error, "a label's name")) out += (out.empty() ? "" : "|") + field(name);
        g_free(name);
        g_object_unref(target);
      }
    }
    g_object_unref(r);
  }
  g_array_free(relations, TRUE);
  return out;
}

void walk(AtspiAccessible* o, int depth) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(o, &error);
  if (failed(error, "a role")) return;
  gchar* name = atspi_accessible_get_name(o, &error);
  failed(error, "a name");
  gchar* role_name = atspi_role_get_name(role);
  std::printf("%s\t%d\t%s\t%s\t%s\n", ATSPI_OBJECT(o)->path, depth, field(role_name).c_str(), field(name).c_str(),
              labels_of(o).c_str());
  g_free(role_name);
  g_free(name);
  if (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_TREE_TABLE) return;
  const gint n = atspi_accessible_get_child_count(o, &error);
  if (failed(error, "a child count")) return;
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(o, i, &error);
    if (failed(error, "a child") || !child) continue;
    walk(child, depth + 1);
    g_object_unref(child);
  }
}

// The application of this process on the bus, or null.
AtspiAccessible* application_of(guint pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  GError* error = nullptr;
  const gint n = atspi_accessible_get_child_count(desktop, &error);
  for (gint i = 0; i < n && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (failed(error, "an application") || !app) continue;
    const guint app_pid = atspi_accessible_get_process_id(app, &error);
    if (!failed(error, "an application's process") && app_pid == pid)
      found = app;
    else
      g_object_unref(app);
  }
  g_clear_error(&error);
  g_object_unref(desktop);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: atspi_read PID\n");
    return 2;
  }
  const auto pid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
  if (atspi_init() > 1) {
    std::fprintf(stderr, "atspi_read: no accessibility bus\n");
    return 1;
  }
  AtspiAccessible* app = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(app = application_of(pid)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!app) {
    std::fprintf(stderr, "atspi_read: no application of process %u on the accessibility bus\n", pid);
    return 1;
  }
  GError* error = nullptr;
  const gint n = atspi_accessible_get_child_count(app, &error);
  failed(error, "the application's windows");
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, &error);
    if (failed(error, "a window") || !window) continue;
    walk(window, 1);
    g_object_unref(window);
  }
  g_object_unref(app);
  std::fflush(stdout);
  atspi_exit();
  return 0;
}
