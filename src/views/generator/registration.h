#pragma once

namespace veltrane::generators {

// Registers the generator's QML types in module "Veltrane" 1.0 and installs
// the Generator widget in the dock registry. Call once, before the first
// view loads.
void registerQmlTypes();
void registerWidgets();

}  // namespace veltrane::generators
