#pragma once

#include <QFontDatabase>
#include <QString>
#include <QUrl>

#include "docks/qmltypes.h"
#include "plotting/qmltypes.h"
#include "testutil.h"
#include "views/registration.h"

namespace veltrane::test {

// The QML types and widgets that the view files use, registered once,
// without the application library.
inline void register_view_types() {
    static const bool registered = [] {
        plotting::registerQmlTypes();
        docks::registerQmlTypes();
        views::registerQmlTypes();
        views::registerWidgets();
        return true;
    }();
    (void)registered;
}

// A view file of the source tree.
inline QUrl view_url(const QString& fileName) {
    return QUrl::fromLocalFile(QString::fromStdString(source_dir()) + "/src/qml/" + fileName);
}

inline QString fixed_font_family() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace veltrane::test
