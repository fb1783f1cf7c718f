/*
 * Keeps a dock's settings for a widget that has no factory: restoreState copies every key except
 * "type" into m_kept, and saveState writes those keys back unchanged, adding nothing.
 */
#include "docks/placeholderwidget.h"

namespace veltrane::docks {

PlaceholderWidget::PlaceholderWidget(QObject* parent, const QString& name)
    : AudioWidget(parent), m_viewModel(new PlaceholderViewModel(name, this)) {}

void PlaceholderWidget::saveState(SettingsStore& settings) {
    for (const QString& key : m_kept.allKeys())
        settings.setValue(key, m_kept.value(key));
}

void PlaceholderWidget::restoreState(const SettingsStore& settings) {
    for (const QString& key : settings.allKeys()) {
        if (key != "type")
            m_kept.setValue(key, settings.value(key));
    }
}

}  // namespace veltrane::docks
