/*
 * Builds the calibration dialog, feeds captured blocks into a CalibrationMeasurement, and turns
 * the chosen mode's inputs into an offset that OK hands to the shared Calibration. The constructor
 * places the three modes in one button group and wires the spin boxes and channel combo to
 * update_state or show_current; it also listens to Calibration::changed. show_dialog keeps one
 * instance connected to the backend's new_data_available, so feed sees every block while that
 * dialog exists. pending_offset is the single value both update_state (to enable OK) and accept
 * (to apply) rely on. In calibrator mode m_have_result gates it, so only a finished, passing
 * measurement becomes pending.
 */
#include "views/slm/calibrationdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "audio/audiobackend.h"
#include "audio/calibration.h"
#include "core/log.h"

namespace veltrane::views {

namespace {
// setRange runs before setValue so the initial value is not clamped against the spin box's default
// 0 to 99.99 range; with the order reversed, a 1000 Hz default would become 99.99.
QDoubleSpinBox* spin(QWidget* parent, const char* name, double min, double max, double step, int decimals,
                     double value, const QString& suffix) {
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setDecimals(decimals);
    s->setValue(value);
    s->setSuffix(suffix);
    return s;
}
}  // namespace

CalibrationDialog::CalibrationDialog(audio::Calibration& calibration, QWidget* parent)
    : QDialog(parent), m_calibration(calibration) {
    setWindowTitle(QStringLiteral("Calibrate input"));
    setObjectName(QStringLiteral("calibration_dialog"));
    // Every widget is created with the dialog or one of its group boxes as parent, so Qt deletes
    // them with the dialog and the raw member pointers stay valid for its whole life.
    auto* layout = new QVBoxLayout(this);

    auto* which = new QFormLayout();
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("calibration_channel"));
    which->addRow(QStringLiteral("Channel:"), m_channel);
    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("calibration_current"));
    m_current->setWordWrap(true);
    m_clear = new QPushButton(QStringLiteral("Clear calibration"), this);
    m_clear->setObjectName(QStringLiteral("calibration_clear"));
    auto* current_row = new QHBoxLayout();
    current_row->addWidget(m_current, 1);
    current_row->addWidget(m_clear);
    which->addRow(QStringLiteral("Now:"), current_row);
    layout->addLayout(which);

    m_modes = new QButtonGroup(this);
    // Each radio button's id in m_modes is its Mode value, which is what mode() casts checkedId
    // back into.
    auto mode_button = [&](const QString& text, const char* name, Mode mode) {
        auto* b = new QRadioButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        m_modes->addButton(b, mode);
        return b;
    };

    auto* calibrator = new QGroupBox(this);
    auto* cal_layout = new QFormLayout(calibrator);
    cal_layout->addRow(
        mode_button(QStringLiteral("Measure a calibrator"), "calibration_mode_calibrator", Calibrator));
    m_reference_db =
        spin(calibrator, "calibrator_level", 60.0, 150.0, 0.1, 1, 94.0, QStringLiteral(" dB SPL"));
    m_reference_hz =
        spin(calibrator, "calibrator_frequency", 0.0, 20000.0, 1.0, 0, 1000.0, QStringLiteral(" Hz"));
    // The special text replaces the minimum, 0, which CalibrationMeasurement::result reads as
    // "skip the frequency check".
    m_reference_hz->setSpecialValueText(QStringLiteral("any"));
    cal_layout->addRow(QStringLiteral("Calibrator level:"), m_reference_db);
    cal_layout->addRow(QStringLiteral("Calibrator frequency:"), m_reference_hz);
    m_start = new QPushButton(QStringLiteral("Start"), calibrator);
    m_start->setObjectName(QStringLiteral("calibration_start"));
    m_progress = new QProgressBar(calibrator);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    auto* start_row = new QHBoxLayout();
    start_row->addWidget(m_start);
    start_row->addWidget(m_progress, 1);
    cal_layout->addRow(start_row);
    m_verdict =
        new QLabel(QStringLiteral("Fit the calibrator, then press Start: the tone is measured for %1 s.")
                       .arg(CalibrationMeasurement::kSeconds),
                   calibrator);
    m_verdict->setObjectName(QStringLiteral("calibration_result"));
    m_verdict->setWordWrap(true);
    m_verdict->setTextFormat(Qt::PlainText);
    cal_layout->addRow(m_verdict);
    layout->addWidget(calibrator);

    auto* typed = new QGroupBox(this);
    auto* typed_layout = new QFormLayout(typed);
    typed_layout->addRow(mode_button(QStringLiteral("Enter an offset"), "calibration_mode_offset", Offset));
    m_offset = spin(typed, "calibration_offset", audio::Calibration::kMinOffsetDb,
                    audio::Calibration::kMaxOffsetDb, 0.1, 2, 100.0, QStringLiteral(" dB"));
    typed_layout->addRow(QStringLiteral("dB SPL at 0 dB FS:"), m_offset);
    typed_layout->addRow(mode_button(QStringLiteral("Enter a microphone sensitivity"),
                                     "calibration_mode_sensitivity", Sensitivity));
    m_sensitivity =
        spin(typed, "calibration_sensitivity", 0.01, 10000.0, 0.1, 2, 50.0, QStringLiteral(" mV/Pa"));
    m_full_scale =
        spin(typed, "calibration_full_scale", 0.001, 100.0, 0.01, 3, 1.0, QStringLiteral(" V RMS"));
    m_full_scale->setToolTip(QStringLiteral("The RMS voltage of a full-scale sine at the interface's input"));
    typed_layout->addRow(QStringLiteral("Sensitivity:"), m_sensitivity);
    typed_layout->addRow(QStringLiteral("Full-scale sine:"), m_full_scale);
    m_sensitivity_offset = new QLabel(typed);
    m_sensitivity_offset->setObjectName(QStringLiteral("calibration_sensitivity_offset"));
    typed_layout->addRow(QString(), m_sensitivity_offset);
    layout->addWidget(typed);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    // setChecked does not emit idClicked, which fires only on user clicks, so the first
    // update_state comes from the show_current call at the end of the constructor.
    m_modes->button(Calibrator)->setChecked(true);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CalibrationDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CalibrationDialog::reject);
    connect(m_start, &QPushButton::clicked, this, &CalibrationDialog::start);
    connect(m_clear, &QPushButton::clicked, this, &CalibrationDialog::clear_calibration);
    // Switching mode changes what pending_offset returns, so OK's enabled state must be
    // recomputed.
    connect(m_modes, &QButtonGroup::idClicked, this, [this] { update_state(); });
    for (QDoubleSpinBox* s : {m_offset, m_sensitivity, m_full_scale})
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { update_state(); });
    // A result belongs to the calibrator it was measured against.
    for (QDoubleSpinBox* s : {m_reference_db, m_reference_hz})
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
            m_have_result = false;
            update_state();
        });
    // A measured result belongs to the channel it was measured on, so a new selection drops it;
    // show_current then shows the calibration that applies to the new slot.
    connect(m_channel, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        m_have_result = false;
        show_current();
    });
    // After any set or clear, including clear_calibration below, the Now line and the Clear button
    // refresh through this connection, not through direct calls.
    connect(&m_calibration, &audio::Calibration::changed, this, &CalibrationDialog::show_current);
    show_current();
}

// The static QPointer goes null when the dialog deletes itself on close, so the next call builds a
// fresh one; while it is open, repeated calls only show and raise the same window. Because the
// dialog is the connection's context object, Qt removes the connection when the dialog is
// destroyed. The lambda ignores the signal's double and bool arguments.
void CalibrationDialog::show_dialog(QWidget* parent) {
    static QPointer<CalibrationDialog> dialog;
    if (!dialog) {
        dialog = new CalibrationDialog(audio::Calibration::instance(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(&audio::AudioBackend::instance(), &audio::AudioBackend::new_data_available, dialog,
                [d = dialog.data()](const Array2D& block, double, bool) { d->feed(block); });
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// currentIndex is -1 on an empty combo; the clamp keeps row lookups and active_channel calls
// non-negative, and show_current always fills at least one item.
int CalibrationDialog::slot() const {
    return std::max(0, m_channel->currentIndex());
}

// The group is exclusive and the constructor checks Calibrator, so one id is always checked and it
// is one of the Mode values.
CalibrationDialog::Mode CalibrationDialog::mode() const {
    return static_cast<Mode>(m_modes->checkedId());
}

// Clearing the old result first keeps OK disabled while measuring, since pending_offset is NaN in
// calibrator mode without a result. The measurement copies the reference level and frequency now,
// and the calibrator mode is forced so the result is the one OK would apply.
void CalibrationDialog::start() {
    m_have_result = false;
    m_measurement.start(m_reference_db->value(), m_reference_hz->value());
    m_progress->setValue(0);
    m_modes->button(Calibrator)->setChecked(true);
    m_verdict->setText(QStringLiteral("Measuring…"));
    update_state();
}

// Runs on every captured block. It returns at once unless a measurement is running, and once the
// window fills, CalibrationMeasurement::feed clears running, so the verdict below is built once
// per start.
void CalibrationDialog::feed(const Array2D& block) {
    if (!m_measurement.running())
        return;
    const auto row = static_cast<std::size_t>(slot());
    if (row >= block.rows()) {
        // The channel went away while measuring.
        m_measurement = CalibrationMeasurement();
        m_verdict->setText(
            QStringLiteral("The input has no channel %1 any more: nothing measured.").arg(row + 1));
        update_state();
        return;
    }
    m_measurement.feed(block.row(row));
    // progress is filled frames over kFrames; for example, 72000 of 144000 frames shows 50.
    m_progress->setValue(static_cast<int>(std::lround(100.0 * m_measurement.progress())));
    if (!m_measurement.done())
        return;
    // m_have_result makes pending_offset consider the result, but it still returns the offset only
    // when ok is set.
    m_result = m_measurement.result();
    m_have_result = true;
    QString text = QStringLiteral("Measured %1 dB FS (Z, RMS) at %2 Hz: offset %3 dB.")
                       .arg(m_result.level_db, 0, 'f', 2)
                       .arg(m_result.frequency_hz, 0, 'f', 1)
                       .arg(m_result.offset_db, 0, 'f', 2);
    if (m_result.ok)
        text += QStringLiteral(" Press OK to apply it.");
    else {
        // On failure the measured figures are replaced by the joined reasons, for example "Not
        // applied: the signal clips (...); the level is not steady (...)."
        text = QStringLiteral("Not applied: ");
        QStringList reasons;
        for (const std::string& f : m_result.failures)
            reasons << QString::fromStdString(f);
        text += reasons.join(QStringLiteral("; ")) + QStringLiteral(".");
    }
    m_verdict->setText(text);
    logging::get("calibration")
        ->info("measured {:.2f} dB FS at {:.1f} Hz, spread {:.2f} dB: {}", m_result.level_db,
               m_result.frequency_hz, m_result.spread_db, m_result.ok ? "ok" : "refused");
    update_state();
}

// NaN stands for "nothing to apply"; update_state and accept both test isfinite, so a NaN both
// disables OK and prevents any change. The return after the switch covers an id outside the enum.
double CalibrationDialog::pending_offset() const {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    switch (mode()) {
        case Calibrator:
            return m_have_result && m_result.ok ? m_result.offset_db : none;
        case Offset:
            return m_offset->value();
        case Sensitivity:
            return audio::Calibration::offset_from_sensitivity(m_sensitivity->value(), m_full_scale->value());
    }
    return none;
}

// The calibrator text reads the spin boxes at the time of the call; it still matches the measured
// reference because any edit to either box drops the result and disables OK.
QString CalibrationDialog::source_text() const {
    switch (mode()) {
        case Calibrator:
            return QStringLiteral("calibrator %1 dB at %2 Hz")
                .arg(m_reference_db->value(), 0, 'f', 1)
                .arg(m_reference_hz->value(), 0, 'f', 0);
        case Offset:
            return QStringLiteral("offset typed");
        case Sensitivity:
            return QStringLiteral("sensitivity %1 mV/Pa, full scale %2 V RMS")
                .arg(m_sensitivity->value(), 0, 'f', 2)
                .arg(m_full_scale->value(), 0, 'f', 3);
    }
    return {};
}

// With no finite offset, or a slot that maps to no device channel, it closes without changing
// anything. If Calibration::set refuses the entry, the dialog stays open and the verdict shows the
// allowed range.
void CalibrationDialog::accept() {
    const double offset = pending_offset();
    // A negative value from active_channel means the slot has no device channel.
    const int channel = m_calibration.active_channel(slot());
    if (std::isfinite(offset) && channel >= 0) {
        audio::CalibrationEntry entry{m_calibration.active_device(), channel, offset,
                                      QDateTime::currentDateTime(), source_text()};
        if (!m_calibration.set(entry)) {
            m_verdict->setText(QStringLiteral("Not applied: the offset %1 dB is outside %2 to %3 dB.")
                                   .arg(offset, 0, 'f', 2)
                                   .arg(audio::Calibration::kMinOffsetDb)
                                   .arg(audio::Calibration::kMaxOffsetDb));
            return;
        }
        // The log shows channels one-based, like the combo's labels.
        logging::get("calibration")
            ->info("calibrated \"{}\" channel {}: {:.2f} dB ({})", entry.device.toStdString(), channel + 1,
                   offset, entry.source.toStdString());
    }
    QDialog::accept();
}

// Does nothing when the slot has no device channel. The display is not refreshed here; it relies
// on the Calibration::changed connection made in the constructor.
void CalibrationDialog::clear_calibration() {
    const int channel = m_calibration.active_channel(slot());
    if (channel >= 0)
        m_calibration.clear(m_calibration.active_device(), channel);
}

void CalibrationDialog::show_current() {
    // At least one slot is listed so the combo is never empty and slot() always names an item.
    const int count = std::max(1, m_calibration.active_channels());
    if (m_channel->count() != count) {
        // The blocker keeps the rebuild from firing currentIndexChanged, whose handler would drop
        // the result and call back into show_current. The old index is clamped into the new list:
        // with slot 4 selected and the count falling to 2, slot 2 is selected.
        const QSignalBlocker block(m_channel);
        const int keep = m_channel->currentIndex();
        m_channel->clear();
        for (int s = 0; s < count; ++s)
            m_channel->addItem(QStringLiteral("Channel %1").arg(s + 1));
        m_channel->setCurrentIndex(std::clamp(keep, 0, count - 1));
    }
    // Labels are rewritten even when the count is unchanged, because the device name or the
    // slot-to-channel mapping can change without it.
    for (int s = 0; s < m_channel->count(); ++s)
        m_channel->setItemText(s, QStringLiteral("Channel %1: %2, device channel %3")
                                      .arg(s + 1)
                                      .arg(m_calibration.active_device())
                                      .arg(m_calibration.active_channel(s) + 1));
    const auto entry = m_calibration.active(slot());
    m_current->setText(entry
                           ? QStringLiteral("dB SPL: %1 dB at 0 dB FS, %2 (%3)")
                                 .arg(entry->offset_db, 0, 'f', 2)
                                 .arg(entry->date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                                 .arg(entry->source)
                           : QStringLiteral("dB FS: not calibrated"));
    // Clear is enabled only when a calibration applies to the current slot.
    m_clear->setEnabled(entry.has_value());
    update_state();
}

// The sensitivity-derived offset is shown in every mode. OK requires the same two conditions that
// accept checks before applying anything.
void CalibrationDialog::update_state() {
    m_start->setEnabled(!m_measurement.running());
    m_sensitivity_offset->setText(
        QStringLiteral("= %1 dB SPL at 0 dB FS")
            .arg(audio::Calibration::offset_from_sensitivity(m_sensitivity->value(), m_full_scale->value()),
                 0, 'f', 2));
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(std::isfinite(pending_offset()) && m_calibration.active_channel(slot()) >= 0);
}

}  // namespace veltrane::views
