// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The state an assistive technology reads from an accessible object whose
// widget is gone.

namespace cvn::gui {

// An accessible object lives on after its widget for as long as an
// assistive technology holds it (the AT-SPI bridge keeps the objects it
// has announced for a while).  Asked for its state then, GTK's entries, spin
// buttons and labels answer with no state set at all, and the bridge reports
// a critical for every object it describes; every other GTK accessible
// answers "defunct".  From the first call on, these answer "defunct" too.
// Call it once GTK is initialised; later calls do nothing.
void mend_defunct_accessibles();

}  // namespace cvn::gui
