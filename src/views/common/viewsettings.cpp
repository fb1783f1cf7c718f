/*
 * Keeps a view's declared settings and their current values, checks every incoming value against
 * its declaration, and builds a dialog of matching controls. declare() comes first: it fixes the
 * list and fills m_values with each accepted fallback, and the other methods find a value by its
 * Setting's position in m_settings. set() is the one path by which a value changes; it logs,
 * applies and emits changed(), which the dialog rows and outside listeners follow. The dialog is
 * built once, from the values held at that moment, and kept until the object goes or use_dialog
 * replaces it.
 */
#include "views/common/viewsettings.h"

#include <spdlog/logger.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cmath>

#include "views/common/settingsrows.h"

namespace veltrane::views {

namespace {

// Bounds of every db() setting: -200 to 200 dB.
constexpr int kDbLimit = 200;

// Fills the fields all four kinds share; the kind-specific builders add the rest.
Setting make(QString key, Setting::Kind kind, QVariant fallback, QString label, QString object_name) {
    Setting s;
    s.key = std::move(key);
    s.kind = kind;
    s.fallback = std::move(fallback);
    s.label = std::move(label);
    s.object_name = std::move(object_name);
    return s;
}

}  // namespace

Setting Setting::choice(QString key, QString label, QString object_name, QStringList choices,
                        int default_index) {
    // The fallback of a choice is its default index.
    Setting s = make(std::move(key), Kind::Choice, default_index, std::move(label), std::move(object_name));
    s.choices = std::move(choices);
    return s;
}

Setting Setting::integer(QString key, QString label, QString object_name, int minimum, int maximum,
                         int fallback, QString suffix, int step) {
    Setting s = make(std::move(key), Kind::Int, fallback, std::move(label), std::move(object_name));
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    s.suffix = std::move(suffix);
    return s;
}

Setting Setting::db(QString key, QString label, QString object_name, int fallback) {
    // dB settings apply only when editing ends, so typing -60 does not first apply -6.
    return integer(std::move(key), std::move(label), std::move(object_name), -kDbLimit, kDbLimit, fallback,
                   QStringLiteral(" dB"))
        .when_done();
}

Setting Setting::real(QString key, QString label, QString object_name, double minimum, double maximum,
                      double fallback, int decimals, QString suffix, double step) {
    Setting s = make(std::move(key), Kind::Double, fallback, std::move(label), std::move(object_name));
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    s.decimals = decimals;
    s.suffix = std::move(suffix);
    return s;
}

Setting Setting::flag(QString key, QString label, QString object_name, bool fallback) {
    return make(std::move(key), Kind::Bool, fallback, std::move(label), std::move(object_name));
}

QVariant Setting::accept(const QVariant& value) const {
    switch (kind) {
        case Kind::Choice: {
            int index = 0;
            // An index past the list is rejected: with three choices, 3 returns an invalid
            // QVariant, the value that means rejected throughout.
            if (!settings::toInt(value, index) || index < 0 || index >= choices.size())
                return {};
            return index;
        }
        case Kind::Int: {
            int v = 0;
            if (!settings::toInt(value, v) || v < minimum || v > maximum)
                return {};
            return v;
        }
        case Kind::Double: {
            double v = 0.0;
            if (!settings::toDouble(value, v) || !std::isfinite(v) || v < minimum || v > maximum)
                return {};
            // Rounds to the declared decimals so the kept value matches what the spin box holds:
            // with 1 decimal, 2.349 becomes 2.3.
            const double scale = std::pow(10.0, decimals);
            return std::round(v * scale) / scale;
        }
        case Kind::Bool: {
            bool v = false;
            if (!settings::toBool(value, v))
                return {};
            return v;
        }
    }
    // Reached only for a kind outside the enum.
    return {};
}

// m_logger may be null; set() then logs nothing.
ViewSettings::ViewSettings(QString title, std::shared_ptr<spdlog::logger> logger, QObject* parent)
    : QObject(parent), m_title(std::move(title)), m_logger(std::move(logger)) {}

ViewSettings::~ViewSettings() {
    // The dialog belongs to the main window, which outlives many views.
    delete m_dialog.data();
}

void ViewSettings::declare(std::vector<Setting> settings) {
    m_settings = std::move(settings);
    // A fallback that fails its own check is kept as an invalid QVariant.
    m_values.clear();
    for (const Setting& s : m_settings)
        m_values.push_back(s.accept(s.fallback));
}

void ViewSettings::add_actions(QString label, QString object_name, QList<QAction*> actions) {
    // Only a dialog built after this call shows these buttons; one already built keeps its rows.
    m_actions.push_back({std::move(label), std::move(object_name), std::move(actions)});
}

void ViewSettings::use_dialog(QDialog* dialog) {
    // Deleting the old dialog also deletes its controls, ending their connections to changed().
    delete m_dialog.data();
    m_dialog = dialog;
}

const Setting* ViewSettings::declaration(const QString& key) const {
    // A linear search; with duplicate keys only the first is found, here and in value() and set().
    for (const Setting& s : m_settings)
        if (s.key == key)
            return &s;
    return nullptr;
}

QVariant ViewSettings::value(const QString& key) const {
    for (std::size_t i = 0; i < m_settings.size(); ++i)
        if (m_settings[i].key == key)
            return m_values[i];
    return {};
}

QVariantMap ViewSettings::values() const {
    QVariantMap map;
    for (std::size_t i = 0; i < m_settings.size(); ++i)
        map.insert(m_settings[i].key, m_values[i]);
    return map;
}

bool ViewSettings::set(const QString& key, const QVariant& value) {
    for (std::size_t i = 0; i < m_settings.size(); ++i) {
        const Setting& s = m_settings[i];
        if (s.key != key)
            continue;
        const QVariant accepted = s.accept(value);
        if (!accepted.isValid())
            return false;
        // An equal value returns true without logging, applying or emitting.
        if (accepted == m_values[i])
            return true;
        m_values[i] = accepted;
        if (m_logger) {
            // A Setting's own log callback replaces the generic debug line.
            if (s.log)
                s.log(*m_logger, accepted);
            else
                m_logger->debug("{} changed to {}", key.toStdString(), accepted.toString().toStdString());
        }
        // apply runs before changed() is emitted.
        if (s.apply)
            s.apply(accepted);
        emit changed(key, accepted);
        return true;
    }
    // An unknown key returns false, the same as a rejected value.
    return false;
}

void ViewSettings::save(SettingsStore& settings) const {
    for (std::size_t i = 0; i < m_settings.size(); ++i)
        if (m_settings[i].stored)
            settings.setValue(m_settings[i].key, m_values[i]);
}

void ViewSettings::restore(const SettingsStore& settings) {
    for (const Setting& s : m_settings) {
        if (!s.stored)
            continue;
        // A missing key reads as the fallback; a stored value that fails the check also falls
        // back, such as choice index 7 of 4.
        QVariant v = s.accept(settings.value(s.key, s.fallback));
        set(s.key, v.isValid() ? v : s.fallback);
    }
}

QDialog* ViewSettings::dialog(QWidget* parent) {
    // Built once: later calls return the same dialog and ignore `parent`.
    if (m_dialog)
        return m_dialog;
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(m_title);
    auto* form = new QFormLayout(dialog);
    for (std::size_t i = 0; i < m_settings.size(); ++i) {
        const Setting& s = m_settings[i];
        const QString key = s.key;
        // The control starts from the value held now; later changes reach it only through
        // changed().
        const QVariant v = m_values[i];
        QWidget* control = nullptr;
        std::function<void(const QVariant&)> show;
        switch (s.kind) {
            case Setting::Kind::Choice: {
                // toInt() of an invalid value is 0, so a rejected fallback shows as the first
                // choice.
                auto* combo = add_combo_row(form, s.label, s.object_name, s.choices, v.toInt());
                connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                        [this, key](int index) { set(key, index); });
                show = [combo](const QVariant& nv) { combo->setCurrentIndex(nv.toInt()); };
                control = combo;
                break;
            }
            case Setting::Kind::Int: {
                // Setting keeps its bounds and step as doubles; they are cast back to int for the
                // integer spin box.
                auto* spin = add_spin_row(form, s.label, s.object_name, static_cast<int>(s.minimum),
                                          static_cast<int>(s.maximum), v.toInt(), s.suffix,
                                          static_cast<int>(s.step), s.apply_when_done);
                connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                        [this, key](int n) { set(key, n); });
                show = [spin](const QVariant& nv) { spin->setValue(nv.toInt()); };
                control = spin;
                break;
            }
            case Setting::Kind::Double: {
                auto* spin = add_double_spin_row(form, s.label, s.object_name, s.minimum, s.maximum,
                                                 v.toDouble(), s.decimals, s.suffix);
                // add_double_spin_row takes no step or tracking arguments, so they are set once it
                // returns.
                spin->setSingleStep(s.step);
                spin->setKeyboardTracking(!s.apply_when_done);
                connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                        [this, key](double x) { set(key, x); });
                show = [spin](const QVariant& nv) { spin->setValue(nv.toDouble()); };
                control = spin;
                break;
            }
            case Setting::Kind::Bool: {
                auto* box = add_check_row(form, s.label, s.object_name, v.toBool());
                connect(box, &QCheckBox::toggled, this, [this, key](bool on) { set(key, on); });
                show = [box](const QVariant& nv) { box->setChecked(nv.toBool()); };
                control = box;
                break;
            }
        }
        // A change from elsewhere (a restore, a script) shows in the row
        // without coming back as a change of its own.
        connect(this, &ViewSettings::changed, control,
                [control, key, show](const QString& k, const QVariant& nv) {
                    // Every row's connection receives each changed() and acts only on its own key.
                    if (k != key)
                        return;
                    // The blocker lasts to the end of the lambda, so it covers only this show()
                    // call.
                    const QSignalBlocker block(control);
                    show(nv);
                });
    }
    // Action rows follow all setting rows, in the order add_actions was called.
    for (const Actions& a : m_actions)
        add_action_row(form, a.label, a.object_name, a.actions);
    // The placeholder shows only when the dialog would otherwise be empty.
    if (m_settings.empty() && m_actions.empty() && !m_empty_text.isEmpty())
        form->addRow(new QLabel(m_empty_text, dialog));
    m_dialog = dialog;
    return dialog;
}

void ViewSettings::show_dialog(QWidget* parent) {
    QDialog* d = dialog(parent);
    // Showing, raising and activating bring an already open dialog to the front instead of opening
    // another.
    d->show();
    d->raise();
    d->activateWindow();
}

}  // namespace veltrane::views
