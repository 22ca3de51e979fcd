// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/help_page.hpp"

#include <string>

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>

namespace cvn::gui {

namespace {

// Fills a scrolling column once from HELP_SECTIONS; after that only the scroll position changes.
constexpr const char* DOC_URL = "https://corvane.example.org/docs/";
constexpr const char* DOC_HOST = "corvane.example.org";

}  // namespace

HelpPage::HelpPage()
    : box_(Gtk::ORIENTATION_VERTICAL, 10), doc_link_(DOC_URL, std::string("Full documentation — ") + DOC_HOST) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  box_.set_border_width(16);
  add(box_);
  for (std::size_t i = 0; i < detail::HELP_SECTIONS.size(); ++i) {
    const detail::HelpSection& section = detail::HELP_SECTIONS[i];
    Gtk::Label& heading = headings_[i];
    heading.set_xalign(0.0);
    // Titles are parsed as Pango markup, so an & or < in one must be escaped; bodies are set as
    // plain text.
    heading.set_markup("<span weight=\"bold\" size=\"large\">" + std::string(section.title) + "</span>");
    box_.pack_start(heading, false, false, 0);
    Gtk::Label& body = bodies_[i];
    body.set_text(std::string(section.body));
    body.set_xalign(0.0);
    body.set_line_wrap(true);
    body.set_max_width_chars(72);
    box_.pack_start(body, false, false, 0);
  }
  box_.pack_start(doc_link_, false, false, 6);
}

HelpPage::~HelpPage() {
  // Cancels a scroll still waiting for idle time; disconnecting one that has already run does
  // nothing.
  for (auto& c : connections_) c.disconnect();
}

void HelpPage::on_shown() {
  scroll_to_top();
  // The second scroll runs from the main loop, undoing any scrolling that the focus change caused
  // after the first.
  connections_.push_back(Glib::signal_idle().connect(sigc::mem_fun(*this, &HelpPage::scroll_to_top)));
}

bool HelpPage::scroll_to_top() {
  auto adj = get_vadjustment();
  adj->set_value(adj->get_lower());
  // False makes the idle source run once; the direct call ignores it.
  return false;
}

}  // namespace cvn::gui
