// X11 window backend.
