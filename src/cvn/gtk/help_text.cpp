// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/help_text.hpp"

namespace cvn::gui::detail {

// Holds the help text as title and body pairs, which HelpPage turns into a heading and a wrapped
// label each, in the order given here. The views point at string literals, which last as long as
// the program, so nothing is copied or freed. Adjacent literals join into one body: "\n" ends a
// line, and a literal of just "\n" after it leaves a blank line between paragraphs. The count of 9
// must match the declaration in the header, and HelpPage sizes its label arrays from it. A tenth
// entry without a new count fails to compile, while a missing one leaves an empty section at the
// end.
const std::array<HelpSection, 9> HELP_SECTIONS = {{
    {"Using the menu",
     "Press your trigger (default Ctrl+Ins) while any window is active. The Corvane menu opens on that window. Each item shows one underlined letter — its mnemonic; press that letter to apply the preset, or use the arrow keys and Enter, or click. Esc closes the menu without changing anything.\n"
     "\n"
     "Across the top of that menu is a two-line readout of the target window's current geometry: line one is the outer window size and, when the window has a titlebar or border, its client-area size; line two is the top-left and bottom-right corners in screen pixels. It is a readout only — nothing to click.\n"
     "\n"
     "cvn places the one active window per action. It is not a tiling manager and never rearranges your other windows."},
    {"What a preset is",
     "A preset has four parts:\n"
     "\n"
     "• Size — a width and a height. Each is a percent of the monitor's work area, an exact pixel count, or 'keep' (leave that dimension unchanged).\n"
     "\n"
     "• Position — where the window lands: an anchor (pin to one of nine points), explicit x/y coordinates (percent or pixels), or 'keep' (don't move it).\n"
     "\n"
     "• Basis — 'outer' measures the whole window including its titlebar and border; 'client' measures only the content area.\n"
     "\n"
     "• Anchor grid — the nine points, row by row: Top-Left, Top-Center, Top-Right / Center-Left, Center, Center-Right / Bottom-Left, Bottom-Center, Bottom-Right."},
    {"Explicit x/y coordinates",
     "Set Position to xy to place a window by exact coordinates instead of an anchor. Each of X and Y is a percent of the work area, an exact pixel count, or 'keep' (hold that axis at its current spot).\n"
     "\n"
     "The switch beside each field picks which work-area edge that coordinate measures from, one axis at a time:\n"
     "• X — L measures from the left edge (positions the window's left edge); R measures from the right edge (positions the window's right edge).\n"
     "• Y — T measures from the top edge; B measures from the bottom edge.\n"
     "\n"
     "Because the two references are independent, any corner is reachable — L+T is the top-left, R+T the top-right, and so on.\n"
     "\n"
     "Each number is the distance INWARD from its edge, and the sign works the same for all four edges: 0 is flush with the edge, a positive value moves the window's edge into the work area, and a negative value pushes it past the edge (off-screen). For example X set to R with X = 50 percent puts the window's right edge at the horizontal midpoint of the work area.\n"
     "\n"
     "Note: your window manager may insist windows stay on-screen. Cinnamon (Muffin) does, so a placement that would land partly off the screen is clamped back into the visible work area."},
    {"Groups, mnemonics, and templates",
     "Presets are organized into groups, which become submenus. A '/' in a group name nests it further (for example 'Work/Left' is a Left submenu inside Work).\n"
     "\n"
     "Every preset and group can carry a mnemonic — the underlined menu letter. Leave it blank and cvn assigns one automatically when it builds the menu.\n"
     "\n"
     "Mark a preset as a Template to keep it in the Templates row on the Presets tab; templates are starting points you duplicate to make new presets."},
    {"Organizing presets on the Presets tab",
     "Presets are created, edited, and arranged on the Presets tab. Presets that share a group name appear together under a collapsible group row.\n"
     "\n"
     "• Double-click a group row to expand or collapse it, or use Expand All and Collapse All.\n"
     "• Select a preset and use Move Up / Move Down to reorder it within its group. Select a group row instead to move the whole group. Ungrouped presets reorder among themselves.\n"
     "• Rename a group by editing its group row — every preset in that group moves with the new name.\n"
     "• The order here is the order the menu shows: groups become submenus in this order, and presets appear in this order inside them."},
    {"A worked example",
     "To make a window 30% wide on the right, full height:\n"
     "\n"
     "• Size W = 30, unit percent\n"
     "• Size H = 100, unit percent\n"
     "• Position = anchor, then pick Top-Right (TR)\n"
     "• Basis = outer\n"
     "\n"
     "Apply it and the window becomes 30% of the work-area width, full height, pinned to the top-right corner. Click Test first to preview it on a throwaway window."},
    {"The built-in preset library",
     "cvn ships with a starter set you can edit or delete on the Presets tab:\n"
     "\n"
     "• Resolution — exact pixel sizes (4K down to VGA), holding the window's current position.\n"
     "• Center — centered at keep-size, 50%, or 70%, plus Right-of-Center and Left-of-Center offset placements.\n"
     "• Halves — left, right, top, bottom (50%).\n"
     "• Thirds — left, center, right columns (one third wide).\n"
     "• Quarters — the four corners (50% by 50%).\n"
     "• Sixths — a 3 by 2 grid (one third wide, half tall).\n"
     "• Move — reposition only (keep the current size) to any of the nine anchors.\n"
     "• Window — window-manager actions: Maximize, Restore, Minimize, Always on Top, Fullscreen, Close, and Kill. Close is graceful (the app's own close, so unsaved-work prompts still appear); Kill force-closes at the X level — it asks you to confirm first (from the shell, cvn --action kill --force skips the prompt)."},
    {"Setting the trigger",
     "cvn does not grab any key itself. Instead you bind one command to a hotkey in your desktop's Keyboard settings. The General tab shows the exact command to copy and the hotkey currently bound (suggested: Ctrl+Ins). See that tab to set or change it."},
    {"Tips and troubleshooting",
     "• Menu doesn't appear? Check that the trigger command is bound in Keyboard settings and that cvn is running (look for the tray icon).\n"
     "• A window resizes but won't move, or moves but won't resize? That axis is set to 'keep'.\n"
     "• Placement is a few pixels off on some apps? Apps that draw their own titlebar (client-side decorations) report their geometry differently — try Basis = client.\n"
     "• Want to see a preset before saving it? Use the Test button on the Presets tab."},
}};

}  // namespace cvn::gui::detail
