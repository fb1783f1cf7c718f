/*
 * Converts loosely typed settings values into int, double, bool and lists. It accepts the forms
 * the store may hand back, text above all. A false result means the value is unusable;
 * SettingsStore::value then returns its fallback and ignores whatever was written to out.
 */
#include "core/settingsstore.h"

#include <climits>
#include <cmath>

namespace veltrane::settings {

bool toInt(const QVariant& v, int& out) {
    bool ok = false;
    // Whole numbers only: 3.0 gives 3, while 3.5, 1e10 (past INT_MAX), infinity or NaN return
    // false.
    if (v.userType() == QMetaType::Double || v.userType() == QMetaType::Float) {
        const double d = v.toDouble();
        // As for text: a fraction is no integer.
        if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX)
            return false;
        out = static_cast<int>(d);
        return true;
    }
    if (v.userType() == QMetaType::QString) {
        // Trimmed first, so " 42 " reads as 42.
        const QString s = v.toString().trimmed();
        out = s.toInt(&ok);
        if (!ok) {
            // "3.0" as written by a float setting
            const double d = s.toDouble(&ok);
            ok = ok && std::isfinite(d) && d == std::floor(d) && d >= INT_MIN && d <= INT_MAX;
            if (ok)
                out = static_cast<int>(d);
        }
        return ok;
    }
    // Lists are refused outright, so a list is never read as a single number.
    if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
        return false;
    // Any other type uses QVariant's own conversion, e.g. a bool true gives 1.
    out = v.toInt(&ok);
    return ok;
}

bool toDouble(const QVariant& v, double& out) {
    if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
        return false;
    bool ok = false;
    const double d =
        v.userType() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // A NaN is refused; an infinite value passes through.
    if (!ok || std::isnan(d))
        return false;
    out = d;
    return true;
}

bool toBool(const QVariant& v, bool& out) {
    if (v.userType() == QMetaType::Bool) {
        out = v.toBool();
        return true;
    }
    if (v.userType() == QMetaType::QString) {
        // Case and surrounding spaces are ignored: " TRUE " reads as true, while "yes" is refused.
        const QString s = v.toString().trimmed().toLower();
        if (s == "true" || s == "1") {
            out = true;
            return true;
        }
        if (s == "false" || s == "0") {
            out = false;
            return true;
        }
        return false;
    }
    int i = 0;
    // Other types go through toInt: 2 gives true, 0 gives false, and 2.5 is refused.
    if (toInt(v, i)) {
        out = i != 0;
        return true;
    }
    return false;
}

bool toStringList(const QVariant& v, QStringList& out) {
    if (v.userType() == QMetaType::QStringList) {
        out = v.toStringList();
        return true;
    }
    if (v.userType() == QMetaType::QString) {
        // An empty string reads as an empty list, not as a list holding one empty entry.
        out = v.toString().isEmpty() ? QStringList{} : QStringList{v.toString()};
        return true;
    }
    if (v.userType() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& item : v.toList()) {
            // A single non-string item refuses the whole list.
            if (item.userType() != QMetaType::QString)
                return false;
            list << item.toString();
        }
        out = list;
        return true;
    }
    return false;
}

bool toIntList(const QVariant& v, QList<int>& out) {
    QList<int> list;
    QVariantList items;
    if (v.userType() == QMetaType::QVariantList)
        items = v.toList();
    else if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QString) {
        QStringList strings;
        // The result is not checked: for a QStringList or a QString, toStringList always succeeds.
        toStringList(v, strings);
        for (const QString& s : strings)
            items << s;
    } else {
        int single = 0;
        if (!toInt(v, single))
            return false;
        // A lone number becomes a one-element list.
        items << single;
    }
    // Each item goes through toInt, so ["1", " 2 ", "3.0"] gives [1, 2, 3], while ["1", "x"]
    // refuses the list.
    for (const QVariant& item : items) {
        int value = 0;
        if (!toInt(item, value))
            return false;
        list << value;
    }
    // Written only after every item converted, so a refused list leaves out as it was.
    out = list;
    return true;
}

}  // namespace veltrane::settings
