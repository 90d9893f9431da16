// Top-level windows on X11 keep the screen's default colormap.
//
// Qt gives every window a colormap of its own even when it uses the root's TrueColor
// visual. Pixels are the same either way, but screen grabbers that see more than one
// colormap (xwd and the tools that work like it) read each colormap's windows through
// one of them, and a dialog that overlaps an earlier window then comes out black in the
// picture of the screen. With the default colormap every window of ours is captured as
// it is shown. Windows on another visual (an alpha channel) keep Qt's colormap.
#pragma once

namespace mfc::bridge {

// Installs, once per application, the watch that gives each top-level window the default
// colormap just before it is mapped. Does nothing without a Qt GUI application or off X11.
void KeepDefaultColormaps();

}  // namespace mfc::bridge
