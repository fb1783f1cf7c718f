#pragma once

namespace veltrane::views {

// Registers the views' QML types in module "Veltrane" 1.0 and installs the
// widget classes in the dock registry. Call once, before the first view loads.
void registerQmlTypes();
void registerWidgets();

}  // namespace veltrane::views
