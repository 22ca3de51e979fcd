// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The command-line client `cvn`.
//
// It links the display-free core only: a hotkey runs `cvn --menu`, and that
// must cost little more than connecting to the daemon's socket.  Everything
// that needs GTK or X11 lives in cvn-daemon, which this client starts (with
// no arguments) or runs one-shot (for --action when no daemon is running).
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/client/launch.hpp"
#include "cvn/core/cmdlink.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/core/text.hpp"
#include "cvn/core/version.hpp"

namespace {

constexpr const char* HELP =
    "Usage: cvn [--menu | --action ID [--force] | --quit | --probe | --help | --version]\n"
    "Place the active X11 window by named presets.\n"
    "\n"
    "With no option, start the Corvane daemon (hotkey menu, tray icon, command socket).\n"
    "\n"
    "      --menu         pop up the preset menu on the active window (starting the\n"
    "                     daemon when none runs); bind this command to a key in your\n"
    "                     desktop's keyboard settings\n"
    "      --action=ID    apply the preset with that id, or run a window action\n"
    "                     (maximize, restore, minimize, always-on-top, fullscreen,\n"
    "                     close, kill, center) on the active window; without a\n"
    "                     running daemon the action runs directly\n"
    "      --force        with --action kill: kill without asking first\n"
    "      --quit         stop the daemon\n"
    "      --probe        exit 0 when the daemon of this session answers on its\n"
    "                     socket, 1 when none does (prints nothing)\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage error, 3 Corvane is already running.\n"
    "The presets are in $XDG_CONFIG_HOME/corvane/config.toml (~/.config/corvane/config.toml).\n"
    "Full documentation: man cvn\n";

// `what` quotes the user's argument: its control characters are shown as
// escapes, not sent to the terminal.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "cvn: %s\nTry 'cvn --help' for more information.\n", cvn::escape_controls(what).c_str());
  return 2;
}

constexpr const char* VERSION_NOTICE =
    "Copyright (C) 2026 Ostrel\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// After --help or --version: the text must have reached standard output
// (a full disk, a closed pipe), else exit 1 as coreutils' close_stdout does.
int close_stdout() {
  errno = 0;
  bool failed = std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0) failed = true;
  if (!failed) return 0;
  int err = errno;
  if (err)
    std::fprintf(stderr, "cvn: write error: %s\n", std::strerror(err));
  else
    std::fputs("cvn: write error\n", stderr);
  return 1;
}

// Sends one request; prints the daemon's refusal.  Returns the exit status.
int send(const cvn::Json& request) {
  cvn::SocketClient client(cvn::paths::socket_path());
  cvn::Json response = client.request(request);
  auto ok = response.find("ok");
  if (ok != response.end() && ok->is_boolean() && ok->get<bool>()) return 0;
  std::string error = "the daemon refused the request";
  auto e = response.find("error");
  if (e != response.end() && e->is_string()) error = e->get<std::string>();
  // The daemon's words reach the user's terminal: no control sequences.
  std::fprintf(stderr, "cvn: %s\n", cvn::escape_controls(error).c_str());
  return 1;
}

[[noreturn]] void exec_daemon(const std::vector<std::string>& args) {
  std::string exe = cvn::app::daemon_executable().string();
  std::vector<char*> argv;
  std::string name = "cvn-daemon";
  argv.push_back(name.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  int err = errno;
  std::fprintf(stderr, "cvn: cannot start %s: %s\n", exe.c_str(), std::strerror(err));
  std::_Exit(1);
}

// How long `cvn --menu` waits for a daemon it started to serve.
constexpr std::chrono::seconds START_LIMIT{5};

// `cvn --menu` with no daemon: start one in the background and show the menu
// through it.  A hotkey's user has no terminal, so why it failed also goes
// where they will see it.
int menu_from_a_new_daemon() {
  std::string why;
  try {
    cvn::app::DaemonStart start;
    const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    bool reported = false;
    for (;;) {
      try {
        return send(cvn::menu_request());
      } catch (const cvn::NotRunning& e) {
        why = e.what();
      }
      if (reported && !start.why().empty()) {
        why = start.why();
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        why = "the daemon did not start within " + std::to_string(START_LIMIT.count()) + " s (" + why + ")";
        break;
      }
      // The report ends once the daemon serves, or has found another daemon
      // serving: then the next request gets through.
      if (reported)
        ::usleep(10000);
      else
        reported = start.wait(std::chrono::milliseconds(10));
    }
  } catch (const std::exception& e) {
    why = cvn::describe_error(e);
  }
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  why = cvn::escape_controls(why);
  std::fprintf(stderr, "cvn: %s\n", why.c_str());
  cvn::app::tell_user("Corvane could not start", why);
  return 1;
}

enum Mode { NONE, MENU, QUIT, ACTION, PROBE };
enum : int { OPT_MENU = 256, OPT_QUIT, OPT_ACTION, OPT_FORCE, OPT_PROBE };

const option LONG_OPTIONS[] = {
    {"menu", no_argument, nullptr, OPT_MENU},
    {"quit", no_argument, nullptr, OPT_QUIT},
    {"action", required_argument, nullptr, OPT_ACTION},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"probe", no_argument, nullptr, OPT_PROBE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The full name of the long option that `arg` ("--act", "--menu=x") abbreviates.
std::string long_name(std::string_view arg) {
  std::string_view given = arg.substr(2, arg.find('=') == std::string_view::npos ? std::string_view::npos : arg.find('=') - 2);
  for (const option* o = LONG_OPTIONS; o->name; ++o)
    if (std::string_view(o->name).starts_with(given)) return std::string("--") + o->name;
  return std::string(arg);
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = NONE;
  std::string action;
  bool force = false;
  opterr = 0;  // the messages below carry our own prefix
  for (;;) {
    // A leading ':' reports a missing argument apart from an unknown option.
    int c = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    Mode m = NONE;
    switch (c) {
      case 'h':
        std::fputs(HELP, stdout);
        return close_stdout();
      case 'V':
        std::printf("cvn %s\n%s", cvn::version_string().c_str(), VERSION_NOTICE);
        return close_stdout();
      case OPT_MENU: m = MENU; break;
      case OPT_QUIT: m = QUIT; break;
      case OPT_PROBE: m = PROBE; break;
      case OPT_ACTION:
        m = ACTION;
        action = optarg;
        if (action.empty()) return usage_error("--action needs an id");
        break;
      case OPT_FORCE: force = true; continue;
      case ':': return usage_error("option '" + long_name(argv[optind - 1]) + "' requires an argument");
      default: {
        std::string arg = argv[optind - 1];
        if (optopt >= 256 || optopt == 'h' || optopt == 'V')
          return usage_error("option '" + long_name(arg) + "' doesn't allow an argument");
        if (optopt) return usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        return usage_error("unrecognized option '" + arg + "'");
      }
    }
    if (mode != NONE && mode != m) return usage_error("give only one of --menu, --action, --quit, --probe");
    mode = m;
  }
  if (optind < argc) return usage_error("unexpected argument '" + std::string(argv[optind]) + "'");
  if (force && mode != ACTION) return usage_error("--force goes with --action");

  if (mode == NONE) exec_daemon({});

  try {
    if (mode == MENU) {
      try {
        return send(cvn::menu_request());
      } catch (const cvn::NotRunning&) {
        return menu_from_a_new_daemon();
      } catch (const cvn::NotAnswering& e) {
        // Stopped or stuck: another daemon could not take over, so none is
        // started.  A hotkey's user has no terminal.
        std::fprintf(stderr, "cvn: %s\n", e.what());
        cvn::app::tell_user("Corvane does not answer", e.what());
        return 1;
      }
    }
    if (mode == QUIT) return send(cvn::quit_request());
    if (mode == PROBE) return cvn::is_running(cvn::paths::socket_path()) ? 0 : 1;
    cvn::Json request = cvn::dispatch_request(action, "active");
    if (force) request["force"] = true;
    try {
      return send(request);
    } catch (const cvn::NotRunning&) {
      // No daemon: do it here, through the one-shot mode of the GTK/X11 executable.
      std::vector<std::string> args = {"--action", action};
      if (force) args.emplace_back("--force");
      exec_daemon(args);
    }
  } catch (const cvn::NotRunning& e) {
    std::fprintf(stderr, "cvn: %s\n", e.what());
    return 1;
  } catch (const cvn::NotAnswering& e) {
    std::fprintf(stderr, "cvn: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", cvn::describe_error(e).c_str());
    return 1;
  }
}
