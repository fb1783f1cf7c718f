#pragma once

#include <type_traits>

#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace veltrane {

// What a component's saveState/restoreState sees: the persisted store at one
// group, or an in-memory set. A missing or malformed value (wrong type, text
// that is not a number) reads as the default, so a damaged settings file
// never stops the program.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual void setValue(const QString& key, const QVariant& value) = 0;
    // The raw value, or `fallback` when the key is absent.
    virtual QVariant value(const QString& key, const QVariant& fallback = {}) const = 0;
    virtual QStringList allKeys() const = 0;
    bool contains(const QString& key) const { return allKeys().contains(key); }

    // Typed reads: the stored value converted to T, or `fallback`.
    template <class T>
    T value(const QString& key, const T& fallback) const;
};

// Conversions shared by every store, also usable on a bare QVariant.
namespace settings {
bool toInt(const QVariant& v, int& out);
bool toDouble(const QVariant& v, double& out);
bool toBool(const QVariant& v, bool& out);
// A string list as stored; a single string is a one-element list (the native
// format's way of writing one).
bool toStringList(const QVariant& v, QStringList& out);
bool toIntList(const QVariant& v, QList<int>& out);
}  // namespace settings

template <class T>
T SettingsStore::value(const QString& key, const T& fallback) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    T out{};
    bool ok = false;
    if constexpr (std::is_same_v<T, int>)
        ok = settings::toInt(v, out);
    else if constexpr (std::is_same_v<T, double>)
        ok = settings::toDouble(v, out);
    else if constexpr (std::is_same_v<T, bool>)
        ok = settings::toBool(v, out);
    else if constexpr (std::is_same_v<T, QStringList>)
        ok = settings::toStringList(v, out);
    else if constexpr (std::is_same_v<T, QList<int>>)
        ok = settings::toIntList(v, out);
    else if constexpr (std::is_same_v<T, QString>) {
        ok = v.canConvert<QString>() && v.userType() != QMetaType::QStringList;
        out = v.toString();
    } else {
        ok = v.canConvert<T>();
        out = v.value<T>();
    }
    return ok ? out : fallback;
}

// The persisted store, read and written at its current group. Does not own it.
class QSettingsStore : public SettingsStore {
public:
    explicit QSettingsStore(QSettings& settings) : m_settings(settings) {}
    void setValue(const QString& key, const QVariant& value) override { m_settings.setValue(key, value); }
    QVariant value(const QString& key, const QVariant& fallback = {}) const override {
        return m_settings.value(key, fallback);
    }
    QStringList allKeys() const override { return m_settings.allKeys(); }
    using SettingsStore::value;

    QSettings& qsettings() { return m_settings; }

private:
    QSettings& m_settings;
};

// A private in-memory set: the remembered settings of one widget kind.
class RememberedSettings : public SettingsStore {
public:
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    QVariant value(const QString& key, const QVariant& fallback = {}) const override {
        return m_values.value(key, fallback);
    }
    QStringList allKeys() const override { return m_values.keys(); }
    using SettingsStore::value;

private:
    QMap<QString, QVariant> m_values;
};

}  // namespace veltrane
