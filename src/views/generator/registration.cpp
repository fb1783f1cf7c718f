/*
 * Registers the generator's view-model types with QML as uncreatable and adds a Generator_Widget
 * factory to the dock registry.
 */
#include "views/generator/registration.h"

#include <QtQml>

#include "docks/widgetregistry.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"

namespace veltrane::generators {

void registerQmlTypes() {
    // Error text shared by the settings view models, which QML can use but never instantiate.
    const char* reason = "Reached through a Generator_View_Model";
    // The top-level view model gets its own error text instead of reason.
    qmlRegisterUncreatableType<Generator_View_Model>("Veltrane", 1, 0, "Generator_View_Model",
                                                     "Made by the Generator widget");
    qmlRegisterUncreatableType<Sine_Generator_Settings_View_Model>(
        "Veltrane", 1, 0, "Sine_Generator_Settings_View_Model", reason);
    qmlRegisterUncreatableType<White_Generator_Settings_View_Model>(
        "Veltrane", 1, 0, "White_Generator_Settings_View_Model", reason);
    qmlRegisterUncreatableType<Pink_Generator_Settings_View_Model>(
        "Veltrane", 1, 0, "Pink_Generator_Settings_View_Model", reason);
    qmlRegisterUncreatableType<Sweep_Generator_Settings_View_Model>(
        "Veltrane", 1, 0, "Sweep_Generator_Settings_View_Model", reason);
    qmlRegisterUncreatableType<Burst_Generator_Settings_View_Model>(
        "Veltrane", 1, 0, "Burst_Generator_Settings_View_Model", reason);
}

void registerWidgets() {
    // Registered under the number 5; each call makes a new Generator_Widget with the caller's
    // parent.
    docks::registerWidgetFactory(5, [](QObject* parent) { return new Generator_Widget(parent); });
}

}  // namespace veltrane::generators
