// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/nine_grid.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "cvn/core/preset.hpp"

namespace cvn::gui {

namespace {

struct CellLabel {
  std::string_view anchor;
  const char* text;  // what the cell shows
  const char* name;  // what a screen reader says
};

constexpr std::array<CellLabel, 9> CELL_LABELS = {{
    {"top-left", "TL", "top left"},
    {"top-center", "TC", "top centre"},
    {"top-right", "TR", "top right"},
    {"center-left", "CL", "centre left"},
    {"center", "C", "centre"},
    {"center-right", "CR", "centre right"},
    {"bottom-left", "BL", "bottom left"},
    {"bottom-center", "BC", "bottom centre"},
    {"bottom-right", "BR", "bottom right"},
}};

const CellLabel* cell_label(std::string_view anchor) {
  for (const auto& cell : CELL_LABELS) {
    if (cell.anchor == anchor) return &cell;
  }
  return nullptr;
}

bool is_anchor(std::string_view name) {
  return std::find(model::ANCHORS.begin(), model::ANCHORS.end(), name) != model::ANCHORS.end();
}

}  // namespace

NineGrid::NineGrid(std::string_view anchor, ChangeFn on_change)
    : on_change_(std::move(on_change)), current_(is_anchor(anchor) ? anchor : "center") {
  set_column_spacing(2);
  set_row_spacing(2);

  Gtk::RadioButton* leader = nullptr;
  for (std::size_t i = 0; i < model::ANCHORS.size(); ++i) {
    const std::string name(model::ANCHORS[i]);
    const int row = static_cast<int>(i / 3);
    const int column = static_cast<int>(i % 3);

    auto* btn = Gtk::make_managed<Gtk::RadioButton>();
    // A fresh button is the active one of a group of its own; joining the
    // leader's group switches it off.
    if (leader == nullptr) {
      leader = btn;
    } else {
      btn->join_group(*leader);
    }
    btn->set_mode(false);
    if (const CellLabel* cell = cell_label(name)) {
      btn->set_label(cell->text);
      atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(btn->gobj())), cell->name);
    }
    btn->set_active(name == current_);
    // Connected only after set_active, so building the grid never reports a change.
    btn->signal_toggled().connect([this, btn, name] { on_toggled(btn, name); });
    attach(*btn, column, row, 1, 1);
    buttons_.emplace(name, btn);
  }
}

void NineGrid::set_anchor(std::string_view name) {
  const auto it = buttons_.find(name);
  if (it == buttons_.end()) return;
  // Moves the selection through on_toggled; an already active button emits nothing.
  it->second->set_active(true);
}

void NineGrid::on_toggled(Gtk::RadioButton* btn, std::string name) {
  // The button switched off emits "toggled" too; only the one switched on counts.
  if (!btn->get_active()) return;
  current_ = name;
  // The callback works on copies: it may rebuild or drop this widget.
  if (ChangeFn callback = on_change_) callback(name);
}

}  // namespace cvn::gui
