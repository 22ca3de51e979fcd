// Input sent from the test's own X connection through XTest: it reaches the
// server at once, with no helper program to start first.
#include <gdk/gdk.h>

// Xlib last: its macros (None, Status, Bool, ...) clash with C++ headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace cvn_test {

void xtest_click(int x, int y) {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XFlush(dpy);
}

}  // namespace cvn_test
