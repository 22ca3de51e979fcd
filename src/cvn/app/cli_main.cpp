// The command-line client `cvn`.
//
// It links the display-free core only: a hotkey runs `cvn --menu`, and that
// must cost little more than connecting to the daemon's socket.  Everything
// that needs GTK or X11 lives in cvn-daemon, which this client starts (with
// no arguments) or runs one-shot (for --action when no daemon is running).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/app/launch.hpp"
#include "cvn/paths.hpp"
#include "cvn/cmdlink.hpp"
#include "cvn/version.hpp"

namespace {

constexpr const char* USAGE =
    "usage: cvn [--menu | --quit | --action ID [--force] | --help | --version]\n";

constexpr const char* HELP =
    "usage: cvn [--menu | --quit | --action ID [--force] | --help | --version]\n"
    "\n"
    "Corvane places the active window by named presets.\n"
    "\n"
    "  (no option)       start the daemon (menus, tray icon, command socket)\n"
    "  --menu            pop up the preset menu on the active window;\n"
    "                    bind this command to a key in your desktop's keyboard settings\n"
    "  --action ID       apply the preset with that id, or run a window action\n"
    "                    (maximize, restore, minimize, always-on-top, fullscreen,\n"
    "                    close, kill, center) on the active window; without a running\n"
    "                    daemon the action runs directly\n"
    "  --force           with --action kill: kill without asking first\n"
    "  --quit            stop the daemon\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

// Status 2 marks a wrong command line; a refused or failed request gives 1.
int usage_error(const char* what) {
  std::fprintf(stderr, "cvn: %s\n%s", what, USAGE);
  return 2;
}

// Sends one request; prints the daemon's refusal.  Returns the exit status.
int send(const cvn::Json& request) {
  // Nothing is caught here: NotRunning must reach main, which then runs an action without the
  // daemon.
  cvn::SocketClient client(cvn::paths::socket_path());
  cvn::Json response = client.request(request);
  auto ok = response.find("ok");
  // Only a boolean true counts as success; a missing "ok" or one of another type is treated as a
  // refusal.
  if (ok != response.end() && ok->is_boolean() && ok->get<bool>()) return 0;
  // This text stands when the response has no "error" string.
  std::string error = "the daemon refused the request";
  auto e = response.find("error");
  if (e != response.end() && e->is_string()) error = e->get<std::string>();
  std::fprintf(stderr, "cvn: %s\n", error.c_str());
  return 1;
}

// On success execv replaces this process, and on failure _Exit ends it, so callers need no code
// for a return.
[[noreturn]] void exec_daemon(const std::vector<std::string>& args) {
  std::string exe = cvn::app::daemon_executable().string();
  std::vector<char*> argv;
  std::string name = "cvn-daemon";
  argv.push_back(name.data());
  // execv wants pointers to writable characters, hence a copy of the const arguments. argv points
  // into `name` and `copy`, so neither may change or go out of scope before the call.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  int err = errno;
  std::fprintf(stderr, "cvn: cannot start %s: %s\n", exe.c_str(), std::strerror(err));
  std::_Exit(1);
}

}  // namespace

// The arguments are first reduced to one mode, an action id and the force flag, and checked as a
// whole; only then is anything printed, sent or started.
int main(int argc, char** argv) {
  std::string_view mode;
  std::string action;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::string_view m;
    if (a == "--help" || a == "-h" || a == "--version" || a == "--menu" || a == "--quit") {
      m = a;
    } else if (a == "--action") {
      if (i + 1 >= argc) return usage_error("--action needs an id");
      m = a;
      // Stepping i past the id keeps the loop from reading it as an option of its own.
      action = argv[++i];
    } else if (a.starts_with("--action=")) {
      m = "--action";
      // 9 is the length of "--action=": "--action=kill" leaves "kill", and a bare "--action="
      // leaves an empty id, refused after the loop.
      action = std::string(a.substr(9));
    } else if (a == "--force") {
      force = true;
      // --force is no mode, so it skips the check for a second mode and may stand before or after
      // --action.
      continue;
    } else {
      return usage_error(("unknown argument " + std::string(a)).c_str());
    }
    // The same mode given twice passes; with --action the last id wins.
    if (!mode.empty() && mode != m) return usage_error("give one of --menu, --quit, --action, --help, --version");
    mode = m;
  }
  // This has to wait for the end of the loop, as --action may follow --force.
  if (force && mode != "--action") return usage_error("--force goes with --action");
  if (mode == "--action" && action.empty()) return usage_error("--action needs an id");

  if (mode == "--help" || mode == "-h") {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (mode == "--version") {
    std::printf("cvn %s\n", cvn::version_string().c_str());
    return 0;
  }
  // exec_daemon does not return, so below this line the mode is --menu, --quit or --action.
  if (mode.empty()) exec_daemon({});

  try {
    if (mode == "--menu") return send(cvn::menu_request());
    if (mode == "--quit") return send(cvn::quit_request());
    // "active" is the one rule the daemon's dispatch handler accepts.
    cvn::Json request = cvn::dispatch_request(action, "active");
    if (force) request["force"] = true;
    // The inner try covers the action alone: without a daemon, --menu and --quit fall to the outer
    // handler, which prints the error and returns 1.
    try {
      return send(request);
    } catch (const cvn::NotRunning&) {
      // No daemon: do it here, through the one-shot mode of the GTK/X11 executable.
      std::vector<std::string> args = {"--action", action};
      // Passed on so that the one-shot run, like the daemon, kills without asking.
      if (force) args.emplace_back("--force");
      exec_daemon(args);
    }
  } catch (const cvn::NotRunning& e) {
    std::fprintf(stderr, "cvn: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", cvn::describe_error(e).c_str());
    return 1;
  }
}
