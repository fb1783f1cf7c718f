/*
 * Holds the fixed widget table in a function-local static, so it exists on first use, and answers
 * lookups by id with a linear search. The only change ever made to it is registerWidgetFactory,
 * which replaces the factory of an existing entry and ignores unknown ids.
 */
#include "docks/widgetregistry.h"

#include <algorithm>

namespace veltrane::docks {

namespace {
std::vector<WidgetEntry>& table() {
    static std::vector<WidgetEntry> entries = {
        {1, "Scope_Widget", "Scope", {}},
        {2, "Spectrum_Widget", "FFT Spectrum", {}},
        {3, "Spectrogram_Widget", "2D Spectrogram", {}},
        {4, "OctaveSpectrum_Widget", "Octave Spectrum", {}},
        {5, "Generator_Widget", "Generator", {}},
        {6, "Delay_Estimator_Widget", "Delay Estimator", {}},
        {7, "LongLevelWidget", "Long-time levels", {}},
        {8, "PitchTrackerWidget", "Pitch Tracker", {}},
        {9, "SoundLevelMeterWidget", "Sound Level Meter", {}},
        {10, "LoudnessWidget", "Loudness", {}},
        {11, "TransferFunctionWidget", "Transfer Function", {}},
    };
    return entries;
}
}  // namespace

const std::vector<WidgetEntry>& widget_registry() {
    return table();
}

std::vector<int> widgetIds() {
    std::vector<int> ids;
    for (const auto& e : table())
        ids.push_back(e.Id);
    return ids;
}

int widgetIndex(int id) {
    const auto& t = table();
    const auto it = std::find_if(t.begin(), t.end(), [id](const WidgetEntry& e) { return e.Id == id; });
    // The iterator difference is the table position; for example, id 3 gives 2.
    return it == t.end() ? -1 : static_cast<int>(it - t.begin());
}

bool isWidgetId(int id) {
    return widgetIndex(id) >= 0;
}

const WidgetEntry& getWidgetById(int id) {
    const int index = widgetIndex(id);
    // An unknown id falls back to index 0, the Scope entry, instead of indexing with -1.
    return table()[index < 0 ? 0 : index];
}

void registerWidgetFactory(int id, WidgetFactory factory) {
    const int index = widgetIndex(id);
    if (index >= 0)
        table()[index].factory = std::move(factory);
}

}  // namespace veltrane::docks
