/*
 * Builds four spin-box rows for the long-levels plot. When a widget is given, each box's value
 * changes are wired straight to the widget's setter, so edits take effect without an apply step.
 * The boxes also hold the persisted state: saveState writes their values under four short keys,
 * and restoreState reads them back with the widget's defaults as fallback.
 */
#include "views/longlevels/longlevelssettingsdialog.h"

#include <QFormLayout>
#include <QSpinBox>

#include "views/common/settingsrows.h"
#include "views/longlevels/longlevelwidget.h"

namespace veltrane::views {

namespace {
// These are the stored key names; renaming one makes previously saved settings fall back to their
// defaults.
const QString kMinKey = QStringLiteral("Min");
const QString kMaxKey = QStringLiteral("Max");
const QString kRespTimeKey = QStringLiteral("RespTime");
const QString kTimeMaxKey = QStringLiteral("TimeMax");
}  // namespace

LongLevels_Settings_Dialog::LongLevels_Settings_Dialog(QWidget* parent, LongLevelWidget* widget)
    : QDialog(parent) {
    using W = LongLevelWidget;
    setWindowTitle(QStringLiteral("Long levels settings"));
    auto* layout = new QFormLayout(this);
    const QString seconds = QStringLiteral(" sec");
    // Max is created before Min, so it is the upper row of the form.
    m_specmax = add_db_row(layout, QStringLiteral("Max:"), QStringLiteral("longlevels_specmax"),
                           W::DEFAULT_LEVEL_MAX);
    m_specmin = add_db_row(layout, QStringLiteral("Min:"), QStringLiteral("longlevels_specmin"),
                           W::DEFAULT_LEVEL_MIN);
    m_resptime =
        add_spin_row(layout, QStringLiteral("Response Time"), QStringLiteral("longlevels_resptime"),
                     W::kMinResponseTime, W::kMaxResponseTime, W::DEFAULT_RESPONSE_TIME, seconds, 1, true);
    m_timemax = add_spin_row(layout, QStringLiteral("Time Range:"), QStringLiteral("longlevels_timemax"),
                             W::kMinDuration, W::kMaxDuration, W::DEFAULT_MAXTIME, seconds, 1, true);

    // Without a widget the dialog still builds and stores values, but nothing reacts to them.
    if (widget) {
        connect(m_specmax, qOverload<int>(&QSpinBox::valueChanged), widget, &W::setmax);
        connect(m_specmin, qOverload<int>(&QSpinBox::valueChanged), widget, &W::setmin);
        connect(m_resptime, qOverload<int>(&QSpinBox::valueChanged), widget, &W::setresptime);
        connect(m_timemax, qOverload<int>(&QSpinBox::valueChanged), widget, &W::setduration);
    }
}

// Values are stored as the boxes hold them, already within their ranges.
void LongLevels_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kMinKey, m_specmin->value());
    settings.setValue(kMaxKey, m_specmax->value());
    settings.setValue(kRespTimeKey, m_resptime->value());
    settings.setValue(kTimeMaxKey, m_timemax->value());
}

void LongLevels_Settings_Dialog::restoreState(const SettingsStore& settings) {
    using W = LongLevelWidget;
    restore_value(m_specmin, settings, kMinKey, W::DEFAULT_LEVEL_MIN);
    restore_value(m_specmax, settings, kMaxKey, W::DEFAULT_LEVEL_MAX);
    restore_value(m_resptime, settings, kRespTimeKey, W::DEFAULT_RESPONSE_TIME);
    restore_value(m_timemax, settings, kTimeMaxKey, W::DEFAULT_MAXTIME);
}

}  // namespace veltrane::views
