#pragma once

#include <QString>
#include <span>
#include <vector>

#include "core/settingsstore.h"

// A held reference trace in a widget's settings: its levels ("referenceLevels")
// and the layout they belong to under `layout_key` (an FFT size, a band
// count; 0 while none is held).
namespace veltrane::views {

void save_reference(SettingsStore& settings, const QString& layout_key, std::span<const double> levels,
                    int layout);
// The stored levels when they belong to `layout` and number `count`; empty
// for none, another layout, another length or a malformed value.
std::vector<double> restore_reference(const SettingsStore& settings, const QString& layout_key, int layout,
                                      std::size_t count);

}  // namespace veltrane::views
