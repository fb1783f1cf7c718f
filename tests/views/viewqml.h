#pragma once

#include <QFontDatabase>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>
#include <string>

#include "docks/qmltypes.h"
#include "plotting/qmltypes.h"
#include "quickviewutil.h"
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

// Loads a view file bound to `model` into `view` and shows it at `size`.
// Empty when it is on screen; otherwise what went wrong, for the failure.
inline std::string show_view(QQuickView& view, QObject* model, const QString& fileName,
                             QSize size = {960, 540}) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(
        {{"viewModel", QVariant::fromValue(model)}, {"fixedFont", fixed_font_family()}});
    view.setSource(view_url(fileName));
    if (view.status() != QQuickView::Ready)
        return "view not ready:\n" + view_errors(view);
    view.resize(size);
    view.show();
    return QTest::qWaitForWindowExposed(&view) ? std::string{} : "view not exposed";
}

}  // namespace veltrane::test
