#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "core/settingsstore.h"

class QAction;
class QDialog;
class QWidget;

namespace spdlog {
class logger;
}

namespace veltrane::views {

// One setting of a view, declared once: the key and encoding it is stored
// under (as earlier releases wrote it), its default and bounds, its row in
// the settings dialog and what a change does. Choices are stored by index,
// so a choice added later is appended, never inserted.
struct Setting {
    enum class Kind { Choice, Int, Double, Bool };

    QString key;
    Kind kind = Kind::Int;
    QVariant fallback;  // int (the index of a choice), double or bool
    QString label;
    QString object_name;
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 1.0;
    int decimals = 0;
    QString suffix;
    QStringList choices;
    // Spin boxes apply a typed value only when editing ends.
    bool apply_when_done = false;
    // Not written to or read from the stored settings (a mode every start
    // begins without).
    bool stored = true;
    // What a change does, with the new value; called only on a change.
    std::function<void(const QVariant&)> apply;
    // The log line of a change, where the view has one of its own.
    std::function<void(spdlog::logger&, const QVariant&)> log;

    static Setting choice(QString key, QString label, QString object_name, QStringList choices,
                          int default_index);
    static Setting integer(QString key, QString label, QString object_name, int minimum, int maximum,
                           int fallback, QString suffix, int step = 1);
    // A dB bound: -200 ... 200 dB, applied when editing ends.
    static Setting db(QString key, QString label, QString object_name, int fallback);
    static Setting real(QString key, QString label, QString object_name, double minimum, double maximum,
                        double fallback, int decimals, QString suffix, double step = 1.0);
    static Setting flag(QString key, QString label, QString object_name, bool fallback);

    // Chained modifiers. `f` takes the value as int (a choice's index, an
    // integer), double or bool, according to the kind.
    template <class F>
    Setting applies(F f) && {
        const Kind k = kind;
        apply = [f, k](const QVariant& v) {
            if (k == Kind::Double)
                f(v.toDouble());
            else if (k == Kind::Bool)
                f(v.toBool());
            else
                f(v.toInt());
        };
        return std::move(*this);
    }
    template <class F>
    Setting logs(F f) && {
        const Kind k = kind;
        log = [f, k](spdlog::logger& logger, const QVariant& v) {
            if (k == Kind::Double)
                f(logger, v.toDouble());
            else if (k == Kind::Bool)
                f(logger, v.toBool());
            else
                f(logger, v.toInt());
        };
        return std::move(*this);
    }
    Setting when_done() && {
        apply_when_done = true;
        return std::move(*this);
    }
    Setting not_stored() && {
        stored = false;
        return std::move(*this);
    }

    // `value` as this setting holds it, or invalid when it is of the wrong
    // type, not finite or outside the range or choices. A real is rounded to
    // its decimals, as its spin box shows it.
    QVariant accept(const QVariant& value) const;
};

// The settings of one view: the declarations and the current values, the
// one place that holds them. Persistence, the dialog's rows, the log line of
// a change and what QML binds to all come from the declarations. The dialog
// is built on first use and holds no state of its own.
// Thread contract: GUI thread only.
class ViewSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)
public:
    // `title` is the dialog's window title; changes log to `logger` (which
    // may be null).
    ViewSettings(QString title, std::shared_ptr<spdlog::logger> logger, QObject* parent = nullptr);
    ~ViewSettings() override;

    // Declared once, in the order of the dialog's rows and of a restore.
    void declare(std::vector<Setting> settings);
    // A row of buttons below the settings, one per action (a reference's
    // hold and clear).
    void add_actions(QString label, QString object_name, QList<QAction*> actions);
    // What the dialog says when the view declares nothing to set.
    void set_empty_text(QString text) { m_empty_text = std::move(text); }
    // A dialog of the view's own in place of the built one, for a setting no
    // declaration fits (a list that changes at run time): dialog() and
    // show_dialog() hand out this one, and it goes with this object.
    void use_dialog(QDialog* dialog);

    const std::vector<Setting>& declarations() const { return m_settings; }
    const Setting* declaration(const QString& key) const;
    QString title() const { return m_title; }

    Q_INVOKABLE QVariant value(const QString& key) const;
    int integer(const QString& key) const { return value(key).toInt(); }
    double real(const QString& key) const { return value(key).toDouble(); }
    bool flag(const QString& key) const { return value(key).toBool(); }
    QVariantMap values() const;

    // Applies a new value: an equal one does nothing, one that the
    // declaration does not accept changes nothing and returns false.
    Q_INVOKABLE bool set(const QString& key, const QVariant& value);

    // Every stored setting under its key.
    void save(SettingsStore& settings) const;
    // Each stored setting in declaration order: its stored value, or its
    // default when the value is missing, malformed, not finite or out of
    // range (a settings file is untrusted).
    void restore(const SettingsStore& settings);

    // The dialog, built on first use as a child window of `parent`.
    QDialog* dialog(QWidget* parent = nullptr);
    // Shows, raises and activates the dialog.
    void show_dialog(QWidget* parent = nullptr);

signals:
    void changed(const QString& key, const QVariant& value);

private:
    struct Actions {
        QString label;
        QString object_name;
        QList<QAction*> actions;
    };

    QString m_title;
    std::shared_ptr<spdlog::logger> m_logger;
    std::vector<Setting> m_settings;
    std::vector<QVariant> m_values;
    std::vector<Actions> m_actions;
    QString m_empty_text;
    QPointer<QDialog> m_dialog;
};

}  // namespace veltrane::views
