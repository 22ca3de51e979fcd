// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/hotkey_menu.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatormenuitem.h>

#include <utility>
#include <variant>
#include <vector>

#include "cvn/core/menu.hpp"
#include "cvn/gtk/popup.hpp"

namespace cvn::input {
namespace {

// Counts the menu item handlers running (they may run a nested main loop).
struct InMenuCallback {
  explicit InMenuCallback(int& n) : n_(n) { ++n_; }
  ~InMenuCallback() { --n_; }
  InMenuCallback(const InMenuCallback&) = delete;
  InMenuCallback& operator=(const InMenuCallback&) = delete;
  int& n_;
};

// The labels of `container` and of the items in it (not of their submenus).
void collect_labels(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (GTK_IS_LABEL(widget)) {
    out.push_back(widget);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l; l = l->next) collect_labels(GTK_WIDGET(l->data), out);
  g_list_free(children);
}

// What the first popup would otherwise do itself, done while the daemon is
// idle: the texts of the menu drawn, as they will be, into a pixmap of the
// menu window's kind (the fonts are opened, their glyphs rendered and sent
// to the X server once), and the icon theme read for the submenu arrows.
// Nothing shows: the pixmap is never on the screen.
void warm_up(Gtk::Menu& menu) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu.gobj()));
  GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window) return;
  cairo_surface_t* surface = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, 16, 16);
  cairo_t* cr = cairo_create(surface);
  gtk_render_background(gtk_widget_get_style_context(GTK_WIDGET(menu.gobj())), cr, 0, 0, 16, 16);
  std::vector<GtkWidget*> labels;
  collect_labels(GTK_WIDGET(menu.gobj()), labels);
  for (GtkWidget* label : labels)
    gtk_render_layout(gtk_widget_get_style_context(label), cr, 0, 0, gtk_label_get_layout(GTK_LABEL(label)));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(top));
  GtkStyleContext* item_style = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu.gobj()));
  if (items) item_style = gtk_widget_get_style_context(GTK_WIDGET(g_list_last(items)->data));
  g_list_free(items);
  for (const char* name : {"pan-end-symbolic", "pan-start-symbolic"}) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, name, 16, gtk_widget_get_scale_factor(top),
                                                             GTK_ICON_LOOKUP_USE_BUILTIN);
    if (!info) continue;
    if (item_style) {
      if (GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic_for_context(info, item_style, nullptr, nullptr))
        g_object_unref(pixbuf);
    }
    g_object_unref(info);
  }
}

}  // namespace

HotkeyMenu::HotkeyMenu(const model::Config& config, Callbacks callbacks)
    : config_(config), callbacks_(std::move(callbacks)) {}

HotkeyMenu::~HotkeyMenu() {
  for (unsigned id : {popup_idle_, prepare_idle_, warm_idle_})
    if (id) g_source_remove(id);
  free_retired_.disconnect();
  if (menu_) {
    cancel_popup(*menu_);
    menu_->popdown();
    menu_.reset();
  }
  retired_.clear();
  if (group_) g_object_unref(group_);
}

void HotkeyMenu::show_on(WindowId win) {
  wanted_for_ = win;
  if (popup_idle_) return;
  popup_idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* m = static_cast<HotkeyMenu*>(self);
        m->popup_idle_ = 0;
        try {
          m->popup(m->wanted_for_);
        } catch (const std::exception& e) {
          m->callbacks_.report("menu", e);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void HotkeyMenu::prepare_when_idle() {
  stale_ = true;
  if (prepare_idle_) return;
  prepare_idle_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        auto* m = static_cast<HotkeyMenu*>(self);
        m->prepare_idle_ = 0;
        m->prepare();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void HotkeyMenu::prepare() {
  // A menu on screen stays as it is; the next request rebuilds it.
  if (menu_ && menu_->get_visible()) return;
  try {
    // Rows of a framed window, the usual kind: the first popup then only
    // has to put its texts in.
    build(Header(window_size_header(model::Rect(0, 0, 1, 1), model::Extents{1, 1, 1, 1})));
    // Styled, sized and given its X window now, not at the first popup.
    gtk_widget_realize(GTK_WIDGET(menu_->gobj()));
    GtkRequisition natural;
    gtk_widget_get_preferred_size(GTK_WIDGET(menu_->gobj()), nullptr, &natural);
    // The rest in a step of its own: a request that comes meanwhile waits
    // for one step only.
    if (!warm_idle_)
      warm_idle_ = g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer self) -> gboolean {
            auto* m = static_cast<HotkeyMenu*>(self);
            m->warm_idle_ = 0;
            if (m->menu_ && !m->menu_->get_visible()) warm_up(*m->menu_);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
  } catch (const std::exception& e) {
    callbacks_.report("menu", e);
  }
}

void HotkeyMenu::build(const Header& header) {
  if (menu_ && !stale_) {
    detail::set_menu_header(*menu_, header);
    return;
  }
  retire();
  menu_ = build_gtk_menu(build_action_menu(config_),
                         {
                             .on_action =
                                 [this](const std::string& id) {
                                   InMenuCallback busy(callbacks_running_);
                                   callbacks_.on_action(id, target_);
                                 },
                             .on_configure =
                                 [this] {
                                   InMenuCallback busy(callbacks_running_);
                                   callbacks_.on_configure();
                                 },
                             .on_quit =
                                 [this] {
                                   InMenuCallback busy(callbacks_running_);
                                   callbacks_.on_quit();
                                 },
                             .force_underline = true,
                             .header = header,
                             .submenus_when_opened = true,
                         });
  // A window group of its own: the grab that GTK takes at each popup and
  // lets go of at each popdown is announced to every widget of the
  // group's windows, which would otherwise be every window of the daemon
  // (the tray menu among them).
  if (!group_) group_ = gtk_window_group_new();
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu_->gobj()));
  if (GTK_IS_WINDOW(top)) gtk_window_group_add_window(group_, GTK_WINDOW(top));
  stale_ = false;
}

void HotkeyMenu::popup(WindowId win) {
  // Already up on that window (a repeated hotkey): it stays as it is.
  if (menu_ && menu_->get_visible() && win == target_ && !stale_) return;
  Header header = callbacks_.header_of(win);
  if (menu_) {
    cancel_popup(*menu_);
    menu_->popdown();
  }
  build(header);
  target_ = win;
  popup_at_pointer(*menu_, callbacks_.on_no_keyboard);
}

void HotkeyMenu::retire() {
  if (!menu_) return;
  cancel_popup(*menu_);
  menu_->popdown();
  retired_.push_back(std::move(menu_));
  // A menu whose item handler is still running (a nested question) must
  // outlive it: free old menus only once no handler runs.
  if (free_retired_.connected()) return;
  free_retired_ = Glib::signal_idle().connect([this] {
    if (callbacks_running_ > 0) return true;
    retired_.clear();
    return false;
  });
}

namespace {

void set_label_text(Gtk::Widget* w, const std::string& text) {
  auto* label = dynamic_cast<Gtk::Label*>(w);
  if (label && label->get_text() != text) label->set_text(text);
}

// Puts `header`'s texts into the menu's header rows when they have the same
// layout (rows of the same kinds, right-hand texts in the same rows): GTK
// then only lays the changed labels out again, where new rows would have to
// be styled and sized from nothing on every popup.  False when the layouts
// differ (nothing is changed then).
bool retext_header(const std::vector<Gtk::Widget*>& rows, const Header& header) {
  const auto& wanted = header.rows();
  if (rows.size() != wanted.size()) return false;
  std::vector<std::vector<Gtk::Widget*>> parts;  // per pair row: its box's children
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(rows[i]);
    if (!item) return false;
    Gtk::Widget* child = item->get_child();
    if (std::holds_alternative<std::string>(wanted[i])) {
      if (!dynamic_cast<Gtk::Label*>(child)) return false;
      parts.emplace_back();
      continue;
    }
    auto* box = dynamic_cast<Gtk::Box*>(child);
    if (!box) return false;
    const auto& pair = std::get<HeaderPair>(wanted[i]);
    auto children = box->get_children();
    if (children.size() != (pair.second.empty() ? 1u : 3u) || !dynamic_cast<Gtk::Label*>(children.front()) ||
        !dynamic_cast<Gtk::Label*>(children.back()))
      return false;
    parts.push_back(std::move(children));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&wanted[i])) {
      set_label_text(static_cast<Gtk::MenuItem*>(rows[i])->get_child(), *text);
      continue;
    }
    const auto& pair = std::get<HeaderPair>(wanted[i]);
    set_label_text(parts[i].front(), pair.first);
    if (!pair.second.empty()) set_label_text(parts[i].back(), pair.second);
  }
  return true;
}

}  // namespace

void detail::set_menu_header(Gtk::Menu& menu, const Header& header) {
  std::vector<Gtk::Widget*> rows;
  for (Gtk::Widget* w : menu.get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(w)) break;
    rows.push_back(w);
  }
  if (retext_header(rows, header)) return;
  // The renderer's own header rows, moved over from a menu of nothing else.
  auto fresh = build_gtk_menu({}, {
                                             .on_action = [](const std::string&) {},
                                             .on_configure = {},
                                             .on_quit = {},
                                             .force_underline = true,
                                             .header = header,
                                         });
  for (Gtk::Widget* old : menu.get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(old)) break;
    menu.remove(*old);
    delete old;  // a managed widget outlives its removal otherwise
  }
  int pos = 0;
  for (Gtk::Widget* row : fresh->get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(row)) break;
    auto* item = dynamic_cast<Gtk::MenuItem*>(row);
    if (!item) continue;
    item->reference();
    fresh->remove(*item);
    menu.insert(*item, pos++);
    item->unreference();
  }
}

}  // namespace cvn::input
