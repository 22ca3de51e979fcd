// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The anchor picker: a 3x3 grid of toggle-style buttons, one per anchor name,
// laid out from cvn::model::ANCHORS (the i-th name at column i % 3, row i / 3).
// Exactly one button is pressed at any time.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtkmm/grid.h>
#include <gtkmm/radiobutton.h>

namespace cvn::gui {

class NineGrid : public Gtk::Grid {
 public:
  // Called with the newly selected anchor name; never during construction.
  using ChangeFn = std::function<void(const std::string& anchor)>;

  // An anchor that is not exactly one of ANCHORS selects "center".
  explicit NineGrid(std::string_view anchor = "center", ChangeFn on_change = {});

  std::string get_anchor() const { return current_; }
  // Selects that anchor (calling on_change once when the selection moves);
  // a name that is not one of ANCHORS is ignored.
  void set_anchor(std::string_view name);

 private:
  void on_toggled(Gtk::RadioButton* btn, std::string name);

  ChangeFn on_change_;
  std::map<std::string, Gtk::RadioButton*, std::less<>> buttons_;
  std::string current_;
};

}  // namespace cvn::gui
