#pragma once

namespace veltrane::docks {

// Registers the docks' QML types in module "Veltrane" 1.0. Call before the
// first view loads; calling again is harmless.
void registerQmlTypes();

}  // namespace veltrane::docks
