/*
 * Stores a held reference trace as text with the layout it was taken in, and reloads it only when
 * both the layout and the length match.
 */
#include "views/common/referencesettings.h"

#include "plotting/referenceline.h"

namespace veltrane::views {

namespace {
const QString kLevelsKey = QStringLiteral("referenceLevels");
}

void save_reference(SettingsStore& settings, const QString& layout_key, std::span<const double> levels,
                    int layout) {
    settings.setValue(kLevelsKey, plotting::ReferenceLine::to_text(levels));
    // An empty trace stores layout 0, so no layout key points at levels that are not there.
    settings.setValue(layout_key, levels.empty() ? 0 : layout);
}

std::vector<double> restore_reference(const SettingsStore& settings, const QString& layout_key, int layout,
                                      std::size_t count) {
    if (settings.value<int>(layout_key, 0) != layout)
        return {};
    std::vector<double> levels = plotting::ReferenceLine::from_text(settings.value<QString>(kLevelsKey, {}));
    // Guards against text that parses to the wrong number of levels as well as a stale trace.
    if (levels.size() != count)
        return {};
    return levels;
}

}  // namespace veltrane::views
