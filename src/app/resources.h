#pragma once

namespace veltrane::app {

// Registers the icons and the splash image (they live in a static library,
// whose resource initialiser is not pulled in on its own). Idempotent.
void init_resources();

}  // namespace veltrane::app
