// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The kill confirmation as a real GTK dialog on the test's own X server,
// answered from inside its nested main loop: by code, by a WM_DELETE_WINDOW
// message and by real key presses through the X server.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "cvn/core/confirm.hpp"
#include "cvn/gtk/confirm_dialog.hpp"
#include "dialogs_gtk_support.hpp"

namespace {

// Both pieces are joined into one string, so the space that ends the first one is part of the
// expected text. The comparisons are exact, and the same body is expected with and without a
// window name.
const std::string BODY =
    "This force-closes the application at the X level. Unsaved work will be lost, and other windows "
    "belonging to the same application may also close. This cannot be undone.";

// A dialog that exists but is not yet on screen is passed over, so null also means "not ready, ask
// again".
Gtk::MessageDialog* shown_dialog() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d != nullptr && cvn_test::is_on_screen(*d)) return d;
  }
  return nullptr;
}

// Unlike shown_dialog(), this counts hidden dialogs too, so one that was merely hidden instead of
// destroyed is still found.
bool any_message_dialog_left() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (dynamic_cast<Gtk::MessageDialog*>(w) != nullptr) return true;
  }
  return false;
}

// Gives null when no widget carries the response or when that widget is not a Gtk::Button.
Gtk::Button* button_for(Gtk::MessageDialog& d, int response) {
  return dynamic_cast<Gtk::Button*>(d.get_widget_for_response(response));
}

// Answers the next dialog from inside its loop: once it is on screen, `act`
// runs once.  Should the dialog still be up long after, it is cancelled and
// the test fails instead of hanging.
class Answerer {
 public:
  // Create it before the call that opens the dialog: that call blocks, and its nested loop is what
  // fires both timers. The callbacks hold `this`, so the object must stay alive and in place while
  // they are connected.
  explicit Answerer(std::function<void(Gtk::MessageDialog&)> act) : act_(std::move(act)) {
    poll_ = Glib::signal_timeout().connect(
        [this] {
          Gtk::MessageDialog* d = shown_dialog();
          // Returning true keeps the timer, so the search repeats every 20 ms; the false further
          // down removes it after the single run of `act`.
          if (d == nullptr) return true;
          cvn_test::flush();
          acted_ = true;
          act_(*d);
          return false;
        },
        20);
    watchdog_ = Glib::signal_timeout().connect(
        [this] {
          // Cancelling ends the nested loop, so the blocked call returns and the test can report.
          // With no dialog on screen nothing is flagged.
          if (Gtk::MessageDialog* d = shown_dialog()) {
            timed_out_ = true;
            d->response(Gtk::RESPONSE_CANCEL);
          }
          return false;
        },
        15000);
  }
  // A dialog is normally answered long before the 15 seconds are up, leaving the watchdog pending.
  // Without the disconnect it could fire in a later test's loop, on a destroyed object.
  ~Answerer() {
    poll_.disconnect();
    watchdog_.disconnect();
  }
  bool acted() const { return acted_; }
  bool timed_out() const { return timed_out_; }

 private:
  std::function<void(Gtk::MessageDialog&)> act_;
  sigc::connection poll_, watchdog_;
  bool acted_ = false;
  bool timed_out_ = false;
};

// The key is not addressed to a widget, so where it lands depends on the keyboard focus at that
// moment.
void real_key(const char* key) { EXPECT_TRUE(cvn_test::xdotool({"key", key})) << key; }

TEST(ConfirmKillDialog, ShowsAPlainTextWarningWithCancelAsDefaultAndKill) {
  const std::string name = "  50% <b>off</b> & \"more\" %s %n  ";
  // The outer spaces of the name are gone, while its inner quotes, tags and percent signs stay as
  // they are, neither escaped nor expanded.
  const std::string primary = "Kill \"50% <b>off</b> & \"more\" %s %n\"?";
  Answerer answer([&](Gtk::MessageDialog& d) {
    EXPECT_EQ(d.property_text().get_value(), primary);
    EXPECT_FALSE(d.property_use_markup().get_value());
    EXPECT_EQ(d.property_secondary_text().get_value(), BODY);
    EXPECT_FALSE(d.property_secondary_use_markup().get_value());
    EXPECT_EQ(d.property_message_type().get_value(), Gtk::MESSAGE_WARNING);
    // Titled like the configuration window's questions, and named so.
    EXPECT_EQ(d.get_title(), "Corvane — Kill Window");
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(d.gobj()))), "Corvane — Kill Window");
    EXPECT_TRUE(d.get_modal());
    EXPECT_EQ(d.get_transient_for(), nullptr);
    EXPECT_EQ(d.property_window_position().get_value(), Gtk::WIN_POS_MOUSE);
    const auto state = cvn_test::net_wm_state(d);
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());

    // The labels show the texts literally.
    std::vector<std::string> shown;
    // The properties alone do not prove what is displayed, so the labels are read as well.
    // get_text() leaves out parsed markup, so a name taken as markup would lose its "<b>" here.
    for (Gtk::Widget* w : d.get_message_area()->get_children()) {
      if (auto* l = dynamic_cast<Gtk::Label*>(w); l != nullptr && l->get_visible()) {
        EXPECT_FALSE(l->get_use_markup());
        shown.push_back(l->get_text());
      }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{primary, BODY}));

    // Exactly Cancel then Kill, without mnemonics; Cancel is the default.
    Gtk::Button* cancel = button_for(d, Gtk::RESPONSE_CANCEL);
    Gtk::Button* kill = button_for(d, Gtk::RESPONSE_OK);
    // A failed ASSERT leaves only this lambda and skips the response at its end; the watchdog then
    // closes the dialog.
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(cancel->get_label(), "Cancel");
    EXPECT_EQ(kill->get_label(), "Kill");
    for (Gtk::Button* b : {cancel, kill}) {
      auto* label = dynamic_cast<Gtk::Label*>(b->get_child());
      ASSERT_NE(label, nullptr);
      // GTK reports VoidSymbol for a label that has no mnemonic.
      EXPECT_EQ(label->get_mnemonic_keyval(), GDK_KEY_VoidSymbol) << b->get_label();
    }
    ASSERT_NE(cancel->get_parent(), nullptr);
    std::vector<Gtk::Widget*> buttons;
    for (Gtk::Widget* w : cancel->get_parent()->get_children()) {
      if (w->get_visible()) buttons.push_back(w);
    }
    // Comparing whole vectors checks order and count together, so a third visible button would
    // fail too.
    EXPECT_EQ(buttons, (std::vector<Gtk::Widget*>{cancel, kill}));
    EXPECT_EQ(d.get_default_widget(), cancel);
    EXPECT_EQ(d.get_focus(), cancel);
    EXPECT_TRUE(cancel->has_default());
    EXPECT_FALSE(kill->has_default());
    EXPECT_TRUE(kill->get_style_context()->has_class("destructive-action"));
    EXPECT_FALSE(cancel->get_style_context()->has_class("destructive-action"));
    d.response(Gtk::RESPONSE_CANCEL);
  });
  // The checks above run inside this call, which returns once the dialog has been answered.
  EXPECT_FALSE(cvn::confirm_kill_dialog(name));
  EXPECT_TRUE(answer.acted());
  EXPECT_FALSE(answer.timed_out());
  EXPECT_FALSE(any_message_dialog_left()) << "the dialog outlived the call";
}

TEST(ConfirmKillDialog, AsksAboutThisWindowWithoutAName) {
  // A missing name and a blank one must lead to the same question; " \t" has nothing left once
  // trimmed.
  for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    Answerer answer([](Gtk::MessageDialog& d) {
      EXPECT_EQ(d.property_text().get_value(), "Kill this window?");
      EXPECT_EQ(d.property_secondary_text().get_value(), BODY);
      d.response(Gtk::RESPONSE_CANCEL);
    });
    EXPECT_FALSE(cvn::confirm_kill_dialog(name));
    EXPECT_TRUE(answer.acted());
  }
}

// Each row gives one way to end the dialog and the answer expected from it. RESPONSE_YES and 42
// show that a response other than RESPONSE_OK counts as a refusal, however affirmative it sounds.
TEST(ConfirmKillDialog, OnlyKillGoesAhead) {
  struct Case {
    const char* how;
    std::function<void(Gtk::MessageDialog&)> act;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"Kill clicked", [](Gtk::MessageDialog& d) { button_for(d, Gtk::RESPONSE_OK)->clicked(); }, true},
      {"Cancel clicked", [](Gtk::MessageDialog& d) { button_for(d, Gtk::RESPONSE_CANCEL)->clicked(); }, false},
      {"another response", [](Gtk::MessageDialog& d) { d.response(Gtk::RESPONSE_YES); }, false},
      {"an unknown response", [](Gtk::MessageDialog& d) { d.response(42); }, false},
      {"closed by the window manager", [](Gtk::MessageDialog& d) { cvn_test::send_wm_delete(d); }, false},
      {"Escape pressed", [](Gtk::MessageDialog&) { real_key("Escape"); }, false},
      {"Return pressed", [](Gtk::MessageDialog&) { real_key("Return"); }, false},
      {"Return pressed on Kill",
       [](Gtk::MessageDialog& d) {
         // Focus has to move first: in the row before, the same key reaches Cancel and gives
         // false.
         button_for(d, Gtk::RESPONSE_OK)->grab_focus();
         real_key("Return");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Answerer answer(c.act);
    EXPECT_EQ(cvn::confirm_kill_dialog("Terminal"), c.answer);
    EXPECT_TRUE(answer.acted());
    // The watchdog also answers Cancel, so a stuck dialog would return the false that most rows
    // expect. This flag tells the two apart.
    EXPECT_FALSE(answer.timed_out());
    EXPECT_FALSE(any_message_dialog_left());
  }
}

TEST(ConfirmKillDialog, IsTransientForTheGivenParent) {
  Gtk::Window parent;
  parent.show();
  Answerer answer([&](Gtk::MessageDialog& d) {
    // Compares addresses, so it must be this very window and not just some parent.
    EXPECT_EQ(d.get_transient_for(), &parent);
    d.response(Gtk::RESPONSE_OK);
  });
  EXPECT_TRUE(cvn::confirm_kill_dialog("Files", &parent));
  EXPECT_TRUE(answer.acted());
}

// The guard with the real dialog: the backend's name is asked for once and
// shown; the guard's holder may drop it while the question is open.
TEST(MakeKillConfirm, ShowsTheBackendsNameAndOutlivesItsHolder) {
  std::vector<cvn::WindowId> asked;
  // Held by pointer so that the test can destroy the callable at a moment of its choosing.
  auto holder = std::make_unique<cvn::ConfirmFn>(cvn::make_kill_confirm([&](cvn::WindowId win) {
    asked.push_back(win);
    return std::optional<std::string>("Files");
  }));
  // Building the guard must not look up a name yet; that waits until it is called.
  EXPECT_TRUE(asked.empty());
  Answerer answer([&](Gtk::MessageDialog& d) {
    EXPECT_EQ(d.property_text().get_value(), "Kill \"Files\"?");
    // Destroys the function object while its own call is still waiting on the dialog. The click
    // that follows must still bring back true, so the rest of that call cannot depend on anything
    // the object owned.
    holder.reset();
    button_for(d, Gtk::RESPONSE_OK)->clicked();
  });
  // This reference dangles once the call below has run, so it must not be used again.
  cvn::ConfirmFn& confirm = *holder;
  EXPECT_TRUE(confirm("kill", 0x1a00004));
  EXPECT_TRUE(answer.acted());
  // A single entry proves one lookup, made with the id that was passed to the guard.
  EXPECT_EQ(asked, std::vector<cvn::WindowId>{0x1a00004});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Without a display no test runs, and the exit status of 1 keeps that from looking like a pass.
  if (!cvn_test::init_gtk()) {
    std::fprintf(stderr, "confirm_dialog_test: no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
