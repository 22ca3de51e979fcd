// The configuration window.
