/*
 * Makes the plot types known to QML in the module "Veltrane" 1.0. Appearance is a singleton whose
 * provider returns the shared instance. The creatable types get QML names. Three view-model types
 * are registered without a name, so QML can read objects of those types that it is handed but
 * cannot create them.
 */
#include "plotting/qmltypes.h"

#include <QtQml>

#include "core/appearance.h"
#include "plotting/axis.h"
#include "plotting/barlabel.h"
#include "plotting/colorbar.h"
#include "plotting/coordinatetransform.h"
#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/histplotdata.h"
#include "plotting/plotcurve.h"
#include "plotting/plotfilledcurve.h"
#include "plotting/scaledivision.h"
#include "plotting/scopedata.h"
#include "plotting/spectrogramdata.h"
#include "plotting/spectrogramimagedata.h"
#include "plotting/spectrogramitem.h"
#include "plotting/tick.h"

namespace veltrane::plotting {

void registerQmlTypes() {
    constexpr const char* uri = "Veltrane";
    // The Theme's palette follows it.
    // One for the process, whichever engine asks (tests make several).
    qmlRegisterSingletonType<Appearance>(uri, 1, 0, "Appearance", [](QQmlEngine*, QJSEngine*) -> QObject* {
        // CppOwnership stops an engine from deleting the shared Appearance when the engine is torn
        // down, so any later engine still receives a live object.
        QQmlEngine::setObjectOwnership(&Appearance::instance(), QQmlEngine::CppOwnership);
        return &Appearance::instance();
    });
    qmlRegisterType<ScaleDivision>(uri, 1, 0, "ScaleDivision");
    qmlRegisterType<CoordinateTransform>(uri, 1, 0, "CoordinateTransform");
    // The class Scope_Data is exposed to QML under the name ScopeData.
    qmlRegisterType<Scope_Data>(uri, 1, 0, "ScopeData");
    qmlRegisterType<Axis>(uri, 1, 0, "Axis");
    qmlRegisterType<Curve>(uri, 1, 0, "Curve");
    qmlRegisterType<FilledCurve>(uri, 1, 0, "FilledCurve");
    qmlRegisterType<PlotCurve>(uri, 1, 0, "PlotCurve");
    qmlRegisterType<PlotFilledCurve>(uri, 1, 0, "PlotFilledCurve");
    qmlRegisterType<Tick>(uri, 1, 0, "Tick");
    qmlRegisterType<ColorBar>(uri, 1, 0, "ColorBar");
    qmlRegisterType<SpectrogramImageData>(uri, 1, 0, "SpectrogramImageData");
    qmlRegisterType<SpectrogramItem>(uri, 1, 0, "SpectrogramItem");
    // Reached only as view models and their lists, never created by views.
    qmlRegisterAnonymousType<HistPlot_Data>(uri, 1);
    qmlRegisterAnonymousType<BarLabel>(uri, 1);
    qmlRegisterAnonymousType<Spectrogram_Data>(uri, 1);
}

}  // namespace veltrane::plotting
