// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/popup_render.hpp"

#include <gdk/gdk.h>
#include <gdkmm/screen.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "cvn/core/errors.hpp"
#include "cvn/gtk/markup.hpp"
#include "cvn/core/text.hpp"

namespace cvn::input {

namespace detail {

const std::string_view HEADER_CSS =
    "\n"
    "menuitem.cvn-header,\n"
    "menuitem.cvn-header:disabled {\n"
    "    opacity: 1;\n"
    "    background-image: none;\n"
    "    background-color: #a0a0a0;\n"
    "    color: #000000;\n"
    "}\n"
    "menuitem.cvn-header label,\n"
    "menuitem.cvn-header:disabled label {\n"
    "    opacity: 1;\n"
    "    color: #000000;\n"
    "    font-weight: bold;\n"
    "}\n";

namespace {
bool css_installed = false;
}

bool header_css_installed() { return css_installed; }

std::string underline_markup(std::string_view label, std::string_view mnemonic) {
  const auto plain = [](std::string_view c) { return c == "_" ? std::string("__") : gui::escape_markup(c); };
  return mark_mnemonic(label, mnemonic, plain,
                       [](std::string_view c) { return "<u>_" + gui::escape_markup(c) + "</u>"; });
}

}  // namespace detail

namespace {

Gtk::MenuItem* plain_header_item(const std::string& text) {
  auto* item = Gtk::manage(new Gtk::MenuItem(text, false));
  item->set_sensitive(false);
  item->get_style_context()->add_class(HEADER_STYLE_CLASS);
  return item;
}

Gtk::MenuItem* header_item(const std::string& left, const std::string& right) {
  auto* item = Gtk::manage(new Gtk::MenuItem());
  item->set_sensitive(false);
  item->get_style_context()->add_class(HEADER_STYLE_CLASS);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  auto* left_label = Gtk::manage(new Gtk::Label());
  left_label->property_label() = left;
  left_label->set_xalign(0.0f);
  box->pack_start(*left_label, false, false, 0);
  if (!right.empty()) {
    auto* spacer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    spacer->set_size_request(32, -1);
    box->pack_start(*spacer, true, true, 0);
    auto* right_label = Gtk::manage(new Gtk::Label());
    right_label->property_label() = right;
    right_label->set_xalign(1.0f);
    box->pack_start(*right_label, false, false, 0);
  }
  item->add(*box);
  return item;
}

void install_header_css() {
  if (detail::css_installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(std::string(detail::HEADER_CSS));
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  detail::css_installed = true;
}

void mark_underline(Gtk::MenuItem& item, const std::string& label, const std::string& mnemonic, bool force_underline) {
  if (!force_underline) return;
  if (auto* child = dynamic_cast<Gtk::Label*>(item.get_child()))
    child->set_markup_with_mnemonic(detail::underline_markup(label, mnemonic));
}

Gtk::MenuItem* menu_item(const std::string& label, const std::string& mnemonic, bool force_underline) {
  auto* item = Gtk::manage(new Gtk::MenuItem(underline_label(label, mnemonic), true));
  mark_underline(*item, label, mnemonic, force_underline);
  return item;
}

using SharedOptions = std::shared_ptr<const MenuOptions>;

Gtk::MenuItem* item_for(const Node& node, const SharedOptions& o);

// ---- long levels: a page of the level, the rest under "More"

// The "More" entry of a page, kept on the page's menu: the mnemonic keys of
// the entries under it work from the page itself, as they would in one long
// level.
struct MoreEntry {
  Gtk::MenuItem* item;
  Submenu node;
};
constexpr const char* MORE_ENTRY_KEY = "cvn-more-entry";

const MoreEntry* more_entry_of(Gtk::Menu& menu) {
  return static_cast<const MoreEntry*>(g_object_get_data(G_OBJECT(menu.gobj()), MORE_ENTRY_KEY));
}

// The sensitive entry of `menu` whose mnemonic is `keyval` (lower case).
Gtk::MenuItem* entry_with_mnemonic(Gtk::Menu& menu, guint keyval) {
  for (Gtk::Widget* w : menu.get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(w);
    auto* label = item ? dynamic_cast<Gtk::Label*>(item->get_child()) : nullptr;
    if (label && item->is_sensitive() && item->get_visible() &&
        gdk_keyval_to_lower(label->get_mnemonic_keyval()) == keyval)
      return item;
  }
  return nullptr;
}

// Opens the pages after `menu` as far as the entry whose mnemonic is
// `keyval` and activates that entry as GTK does a mnemonic's (an action is
// carried out, a submenu opens).  False when no later entry has it.
bool activate_on_later_page(Gtk::Menu& menu, guint keyval) {
  const MoreEntry* more = more_entry_of(menu);
  std::string key;
  if (const gunichar c = gdk_keyval_to_unicode(keyval)) append_utf8(key, c);
  if (!more || key.empty() || !has_mnemonic(more->node.items(), key)) return false;
  g_signal_emit_by_name(more->item->gobj(), "activate-item");
  Gtk::Menu* next = more->item->get_submenu();
  if (!next) return false;
  if (Gtk::MenuItem* target = entry_with_mnemonic(*next, keyval)) {
    g_signal_emit_by_name(target->gobj(), "activate-item");
    return true;
  }
  return activate_on_later_page(*next, keyval);
}

void keep_more_entry(Gtk::Menu& menu, Gtk::MenuItem& item, const Submenu& node) {
  g_object_set_data_full(G_OBJECT(menu.gobj()), MORE_ENTRY_KEY, new MoreEntry{&item, node},
                         [](gpointer p) { delete static_cast<MoreEntry*>(p); });
  menu.signal_key_press_event().connect(
      [&menu](GdkEventKey* event) {
        constexpr auto modifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
        if (event->state & modifiers) return false;
        const guint keyval = gdk_keyval_to_lower(event->keyval);
        // The page's own entries are GTK's to handle.
        if (entry_with_mnemonic(menu, keyval)) return false;
        return activate_on_later_page(menu, keyval);
      },
      false);
}

// Puts a level into `menu`: its first page, the rest under "More".
void fill_menu(Gtk::Menu& menu, const std::vector<Node>& items, const SharedOptions& o, bool show = false) {
  const Page page = page_of(items);
  for (std::size_t i = 0; i < page.nodes.size(); ++i) {
    Gtk::MenuItem* item = item_for(page.nodes[i], o);
    menu.append(*item);
    if (show) item->show_all();
    if (page.more == i) keep_more_entry(menu, *item, std::get<Submenu>(page.nodes[i]));
  }
}

// The entry of a submenu that gets its items on its first opening.  GTK
// selects an entry before it opens the entry's submenu (pointer, keys and
// mnemonics alike): the items are built in the class handler of "select",
// ahead of GTK's own.  A D-Bus menu host asks with "activate" instead.  (The
// submenu's "show" would not do: a D-Bus menu exporter shows every submenu
// as it reads the menu.)
class PendingSubmenuItem : public Glib::ExtraClassInit, public Gtk::MenuItem {
 public:
  PendingSubmenuItem(const std::string& label, Gtk::Menu& menu, Submenu node, SharedOptions options)
      : Glib::ExtraClassInit(class_init), Gtk::MenuItem(label, true), menu_(menu), node_(std::move(node)),
        options_(std::move(options)) {
    signal_activate().connect([this] { fill(); });
  }

 private:
  static inline void (*parent_select_)(GtkMenuItem*) = nullptr;

  static void class_init(void* g_class, void*) {
    auto* klass = GTK_MENU_ITEM_CLASS(g_class);
    parent_select_ = klass->select;
    klass->select = [](GtkMenuItem* item) {
      if (auto* self = dynamic_cast<PendingSubmenuItem*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(item))))
        self->fill();
      if (parent_select_) parent_select_(item);
    };
  }

  void fill() {
    if (done_) return;
    done_ = true;
    fill_menu(menu_, node_.items(), options_, true);
  }

  Gtk::Menu& menu_;
  Submenu node_;
  SharedOptions options_;
  bool done_ = false;
};

Gtk::MenuItem* item_for(const Node& node, const SharedOptions& o) {
  if (std::holds_alternative<Separator>(node)) return Gtk::manage(new Gtk::SeparatorMenuItem());
  if (const auto* sub = std::get_if<Submenu>(&node)) {
    auto* menu = Gtk::manage(new Gtk::Menu());
    Gtk::MenuItem* item = nullptr;
    if (o->submenus_when_opened && !sub->items().empty()) {
      item = Gtk::manage(new PendingSubmenuItem(underline_label(sub->label(), sub->mnemonic()), *menu, *sub, o));
      mark_underline(*item, sub->label(), sub->mnemonic(), o->force_underline);
    } else {
      item = menu_item(sub->label(), sub->mnemonic(), o->force_underline);
      fill_menu(*menu, sub->items(), o);
    }
    item->set_submenu(*menu);
    return item;
  }
  const Action& action = std::get<Action>(node);
  Gtk::MenuItem* item = menu_item(action.label(), action.mnemonic(), o->force_underline);
  if (action.action_id() == CONFIGURE_ID && o->on_configure) {
    item->signal_activate().connect([cb = o->on_configure] { cb(); });
  } else if (action.action_id() == QUIT_ID && o->on_quit) {
    item->signal_activate().connect([cb = o->on_quit] { cb(); });
  } else {
    item->signal_activate().connect([cb = o->on_action, id = action.action_id()] { cb(id); });
  }
  return item;
}

}  // namespace

std::unique_ptr<Gtk::Menu> build_gtk_menu(const std::vector<Node>& nodes, const MenuOptions& options) {
  if (!options.on_action) throw TypeError("build_gtk_menu: on_action is required");

  if (auto settings = Gtk::Settings::get_default()) settings->set_property("gtk-auto-mnemonics", false);

  auto menu = std::make_unique<Gtk::Menu>();
  if (!options.header.empty()) {
    menu->set_reserve_toggle_size(false);
    for (const HeaderRow& row : options.header.rows()) {
      if (const auto* text = std::get_if<std::string>(&row))
        menu->append(*plain_header_item(*text));
      else
        menu->append(*header_item(std::get<HeaderPair>(row).first, std::get<HeaderPair>(row).second));
    }
    install_header_css();
    menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
  }
  auto shared = std::make_shared<MenuOptions>(options);
  shared->header = {};
  fill_menu(*menu, nodes, shared);
  menu->show_all();
  return menu;
}

}  // namespace cvn::input
