#pragma once

namespace veltrane::app {

// Whether the program will show on an X server that states no Xft.dpi in
// its resources (no desktop has set it): Qt then takes the DPI from the
// screen's size in millimetres instead. False elsewhere (Wayland, the
// offscreen platform, no display). Call before the application exists.
bool x11_without_xft_dpi();

}  // namespace veltrane::app
