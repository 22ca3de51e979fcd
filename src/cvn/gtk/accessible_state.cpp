// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/accessible_state.hpp"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <array>
#include <mutex>

namespace cvn::gui {

namespace {

using RefStateSet = AtkStateSet* (*)(AtkObject*);

// The classes' own answers, by class: entries, spin buttons, labels.  A
// subclass holds its own copy of the answer it inherits, so each is mended.
std::array<RefStateSet, 3> g_own{};

template <std::size_t I>
AtkStateSet* defunct_or_own(AtkObject* accessible) {
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr) {
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  return g_own[I](accessible);
}

template <std::size_t I>
void mend(GType type) {
  // The class stays referenced: its answer must outlive every object.
  auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(type));
  g_own[I] = klass->ref_state_set;
  klass->ref_state_set = &defunct_or_own<I>;
}

}  // namespace

void mend_defunct_accessibles() {
  static std::once_flag once;
  std::call_once(once, [] {
    mend<0>(GTK_TYPE_ENTRY_ACCESSIBLE);
    mend<1>(GTK_TYPE_SPIN_BUTTON_ACCESSIBLE);
    mend<2>(GTK_TYPE_LABEL_ACCESSIBLE);
  });
}

}  // namespace cvn::gui
