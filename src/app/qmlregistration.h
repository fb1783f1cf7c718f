#pragma once

namespace veltrane::app {

// Registers every view type in module "Veltrane" 1.0, the Store singleton
// last. Runs once, before the first view loads; later calls do nothing.
void register_qml_types();

}  // namespace veltrane::app
