// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Window lookup and naming: the active window, the client window of a
// frame, a window's title, who made a window.
#include "cvn/app/x11/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <glib.h>

#include <memory>

#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/properties.hpp"
#include "cvn/core/errors.hpp"

namespace cvn::app::x11 {

bool window_exists(Display* dpy, WindowId win) {
  if (win == None) return false;
  ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, win, &attrs);
  return trap.sync() == 0 && ok != 0;
}

void require_window(Display* dpy, WindowId win) {
  if (!window_exists(dpy, win)) window_gone(win);
}
namespace {

bool has_wm_state(Display* dpy, WindowId win) {
  return get_property(dpy, win, atom(dpy, "WM_STATE"), AnyPropertyType, 2).has_value();
}

WindowId parent_of(Display* dpy, WindowId win, WindowId* root_out = nullptr) {
  ::Window root = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, win, &root, &parent, &children, &n)) return None;
  if (children) XFree(children);
  if (root_out) *root_out = root;
  return parent;
}

// Breadth-first search below `top` for a window carrying WM_STATE.
std::optional<WindowId> find_client_below(Display* dpy, WindowId top) {
  std::vector<WindowId> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<WindowId> next;
    for (WindowId w : level) {
      ::Window root = None, parent = None, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) continue;
      std::unique_ptr<::Window, XFreeDeleter> hold(children);
      for (unsigned int i = 0; i < n; ++i) {
        if (has_wm_state(dpy, children[i])) return children[i];
        next.push_back(children[i]);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::string latin1_to_utf8(const unsigned char* s, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string valid_utf8(const char* s, std::size_t n) {
  if (n == 0 || !s) return {};
  gchar* valid = g_utf8_make_valid(s, static_cast<gssize>(n));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

WindowId top_level_of(Display* dpy, WindowId win) {
  WindowId root = DefaultRootWindow(dpy);
  WindowId w = win;
  for (int guard = 0; guard < 64; ++guard) {
    WindowId parent = parent_of(dpy, w);
    if (parent == None) return None;
    if (parent == root) return w;
    w = parent;
  }
  return w;
}

WatchWindow::WatchWindow(Display* dpy, WindowId win) : dpy_(dpy), win_(win) {
  ErrorTrap trap(dpy_);
  XSelectInput(dpy_, win_, StructureNotifyMask | PropertyChangeMask);
  if (trap.sync() != 0) window_gone(win_);
  WindowId top = top_level_of(dpy_, win_);
  if (top != None && top != win_) {
    frame_ = top;
    XSelectInput(dpy_, frame_, StructureNotifyMask);
  }
  trap.sync();
}

WatchWindow::~WatchWindow() {
  ErrorTrap trap(dpy_);
  XSelectInput(dpy_, win_, NoEventMask);
  if (frame_ != None) XSelectInput(dpy_, frame_, NoEventMask);
  trap.sync();
}

WindowId client_window(Display* dpy, WindowId win) {
  ErrorTrap trap(dpy);
  WindowId root = DefaultRootWindow(dpy);
  WindowId w = win;
  WindowId top = win;
  for (int guard = 0; w != None && w != root && guard < 64; ++guard) {
    if (has_wm_state(dpy, w)) return w;
    WindowId parent = parent_of(dpy, w);
    if (trap.sync() != 0 || parent == None) return win;
    top = w;
    if (parent == root) break;
    w = parent;
  }
  if (auto found = find_client_below(dpy, top)) return *found;
  return top;
}

namespace {

// The active window, and its _NET_WM_WINDOW_TYPE when read with it.
struct Active {
  WindowId win;
  std::optional<std::vector<long>> types;
};

std::optional<Active> find_active(Display* dpy) {
  ErrorTrap outer_trap(dpy);
  WindowId root = DefaultRootWindow(dpy);
  if (auto active = get_property(dpy, root, atom(dpy, "_NET_ACTIVE_WINDOW"), XA_WINDOW)) {
    // The window manager keeps track: None means that no window is active.
    if (active->format != 32 || active->count < 1) return std::nullopt;
    WindowId win = static_cast<WindowId>(reinterpret_cast<const long*>(active->data.get())[0]);
    if (win == None) return std::nullopt;
    // Whether it exists, whether it is a client window itself (what window
    // managers publish) and its type, in one round trip.
    xcb_connection_t* c = XGetXCBConnection(dpy);
    auto attributes = xcb_get_window_attributes(c, static_cast<xcb_window_t>(win));
    PendingProperty wm_state(c, win, atom(dpy, "WM_STATE"), XCB_ATOM_ANY);
    PendingProperty types(c, win, atom(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    xcb_flush(c);
    XcbReply<xcb_get_window_attributes_reply_t> exists(xcb_get_window_attributes_reply(c, attributes, nullptr),
                                                       &std::free);
    bool client = wm_state.present();
    std::vector<long> its_types = types.cardinals();
    if (!exists) return std::nullopt;
    if (client) return Active{win, std::move(its_types)};
    return Active{client_window(dpy, win), std::nullopt};
  }
  // No window manager telling: the top-level window holding the focus.
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  if (!window_exists(dpy, focus)) return std::nullopt;
  return Active{client_window(dpy, focus), std::nullopt};
}

}  // namespace

std::optional<WindowId> active_window(Display* dpy) {
  auto active = find_active(dpy);
  if (!active) return std::nullopt;
  return active->win;
}

std::optional<std::string> window_name(Display* dpy, WindowId win) {
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  Atom utf8 = atom(dpy, "UTF8_STRING");
  if (auto p = get_property(dpy, win, atom(dpy, "_NET_WM_NAME"), utf8);
      p && p->type == utf8 && p->format == 8 && trap.sync() == 0)
    return valid_utf8(reinterpret_cast<const char*>(p->data.get()), p->count);
  XTextProperty text{};
  if (!XGetWMName(dpy, win, &text) || trap.sync() != 0) {
    if (!window_exists(dpy, win)) window_gone(win);
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> hold(text.value);
  if (text.format != 8 || !text.value) return std::nullopt;
  if (text.encoding == XA_STRING) return latin1_to_utf8(text.value, text.nitems);
  if (text.encoding == atom(dpy, "UTF8_STRING"))
    return valid_utf8(reinterpret_cast<const char*>(text.value), text.nitems);
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(dpy, &text, &list, &count) >= Success && list) {
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return valid_utf8(out.data(), out.size());
  }
  return valid_utf8(reinterpret_cast<const char*>(text.value), text.nitems);
}

bool made_by(Display* dpy, WindowId win) {
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(dpy));
  return (win & ~static_cast<WindowId>(setup->resource_id_mask)) == setup->resource_id_base;
}

namespace {

// What a window of these types (_NET_WM_WINDOW_TYPE's atoms) is when it is
// no application's own window.
std::optional<std::string> kind_of(Display* dpy, const std::vector<long>& types) {
  // The types of window that no application owns as its own window, and
  // how the user knows each; every other type (normal, dialog, utility,
  // toolbar, torn-off menu) and none at all is an application's.
  static const std::pair<const char*, const char*> OTHERS[] = {
      {"_NET_WM_WINDOW_TYPE_DESKTOP", "the desktop"},
      {"_NET_WM_WINDOW_TYPE_DOCK", "a dock"},
      {"_NET_WM_WINDOW_TYPE_SPLASH", "a splash screen"},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "a menu"},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "a menu"},
      {"_NET_WM_WINDOW_TYPE_COMBO", "a menu"},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", "a tooltip"},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "a notification"},
      {"_NET_WM_WINDOW_TYPE_DND", "a dragged item"},
  };
  // The types this program knows, the application's own among them.
  static const char* const OWN[] = {"_NET_WM_WINDOW_TYPE_NORMAL",  "_NET_WM_WINDOW_TYPE_DIALOG",
                                    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                    "_NET_WM_WINDOW_TYPE_MENU"};
  // The types come in the window's order of preference: the first one
  // this program knows counts.  (Compared as atoms: the names are interned
  // once per connection, where a name look-up per type is a round trip.)
  for (long type : types) {
    for (const auto& [name, what] : OTHERS)
      if (static_cast<Atom>(type) == atom(dpy, name)) return what;
    for (const char* name : OWN)
      if (static_cast<Atom>(type) == atom(dpy, name)) return std::nullopt;
    // Another type of this family (a newer one) is an application's too.
    char* name = XGetAtomName(dpy, static_cast<Atom>(type));
    std::unique_ptr<char, XFreeDeleter> hold(name);
    if (name && std::string_view(name).starts_with("_NET_WM_WINDOW_TYPE_")) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> not_an_application(Display* dpy, WindowId win) {
  ErrorTrap trap(dpy);
  return kind_of(dpy, get_cardinals(dpy, win, atom(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM));
}

WindowId active_application_window(Display* dpy) {
  ErrorTrap trap(dpy);
  auto active = find_active(dpy);
  if (!active) throw ValueError("no active window");
  auto what = active->types ? kind_of(dpy, *active->types) : not_an_application(dpy, active->win);
  if (what) throw ValueError("the active window is " + *what);
  return active->win;
}

}  // namespace cvn::app::x11
