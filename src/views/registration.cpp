/*
 * Makes the views known to the rest of the program. registerQmlTypes exposes the view-model
 * classes to QML, and registerWidgets maps numeric widget ids to factories. Each factory
 * constructs its dock widget under the parent it is given.
 */
#include "views/registration.h"

#include <QtQml>

#include "docks/widgetregistry.h"
#include "views/common/meterviewmodel.h"
#include "views/common/viewsettings.h"
#include "views/delay/delayestimatorwidget.h"
#include "views/levels/ballisticpeak.h"
#include "views/levels/leveldata.h"
#include "views/levels/levelviewmodel.h"
#include "views/longlevels/longlevelwidget.h"
#include "views/loudness/loudnesswidget.h"
#include "views/octave/octavespectrumwidget.h"
#include "views/pitch/pitchtrackerdata.h"
#include "views/pitch/pitchtrackerwidget.h"
#include "views/scope/scopewidget.h"
#include "views/slm/soundlevelmeterwidget.h"
#include "views/spectrogram/spectrogramwidget.h"
#include "views/spectrum/spectrumdata.h"
#include "views/spectrum/spectrumwidget.h"
#include "views/transfer/transferfunctionviewmodel.h"
#include "views/transfer/transferfunctionwidget.h"

namespace veltrane::views {

void registerQmlTypes() {
    // These two types are creatable, so QML files may instantiate LevelData and LevelViewModel
    // directly.
    qmlRegisterType<LevelData>("Veltrane", 1, 0, "LevelData");
    qmlRegisterType<LevelViewModel>("Veltrane", 1, 0, "LevelViewModel");
    // BallisticPeak has a QML name but cannot be created in QML; a file that tries gets this
    // message as its error.
    qmlRegisterUncreatableType<BallisticPeak>("Veltrane", 1, 0, "BallisticPeak",
                                              "Reached through a LevelViewModel");
    // Anonymous types can be used as objects handed over from C++, such as a widget's view model,
    // but have no QML name and cannot be created in QML.
    qmlRegisterAnonymousType<Spectrum_Data>("Veltrane", 1);
    qmlRegisterAnonymousType<PitchTracker_Data>("Veltrane", 1);
    qmlRegisterAnonymousType<MeterViewModel>("Veltrane", 1);
    qmlRegisterAnonymousType<SoundLevelMeterViewModel>("Veltrane", 1);
    qmlRegisterAnonymousType<LoudnessViewModel>("Veltrane", 1);
    qmlRegisterAnonymousType<TransferFunctionViewModel>("Veltrane", 1);
    // A view's settings, for a view file that reads or changes them.
    qmlRegisterAnonymousType<ViewSettings>("Veltrane", 1);
}

void registerWidgets() {
    // The ids are not contiguous, and 5 has no factory here. Every factory parents its new widget
    // to the object passed in.
    docks::registerWidgetFactory(1, [](QObject* parent) { return new Scope_Widget(parent); });
    docks::registerWidgetFactory(2, [](QObject* parent) { return new Spectrum_Widget(parent); });
    docks::registerWidgetFactory(3, [](QObject* parent) { return new Spectrogram_Widget(parent); });
    docks::registerWidgetFactory(4, [](QObject* parent) { return new OctaveSpectrum_Widget(parent); });
    docks::registerWidgetFactory(6, [](QObject* parent) { return new Delay_Estimator_Widget(parent); });
    docks::registerWidgetFactory(7, [](QObject* parent) { return new LongLevelWidget(parent); });
    docks::registerWidgetFactory(8, [](QObject* parent) { return new PitchTrackerWidget(parent); });
    docks::registerWidgetFactory(9, [](QObject* parent) { return new SoundLevelMeterWidget(parent); });
    docks::registerWidgetFactory(10, [](QObject* parent) { return new LoudnessWidget(parent); });
    docks::registerWidgetFactory(11, [](QObject* parent) { return new TransferFunctionWidget(parent); });
}

}  // namespace veltrane::views
