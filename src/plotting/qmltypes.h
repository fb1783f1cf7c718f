#pragma once

namespace veltrane::plotting {

// Registers the plot framework's types in the QML module "Veltrane" 1.0.
// Call once, before the first view loads.
void registerQmlTypes();

}  // namespace veltrane::plotting
