#pragma once

#include <QObject>
#include <vector>

namespace veltrane::generators {

// What every kind's settings view model offers: its settings as exported.
// Its setters ignore a value that would make the signal undefined, and the
// current value stays. The generator widget declares what is stored.
// Thread contract: GUI thread; the values the audio thread reads are atomics.
class Generator_Settings_View_Model : public QObject {
    Q_OBJECT
public:
    // One setting as exported: its name with the unit, and its value.
    struct Parameter {
        const char* name;
        double value;
    };

    using QObject::QObject;

    virtual std::vector<Parameter> parameters() const { return {}; }
};

// The two noises have nothing to set.
class White_Generator_Settings_View_Model : public Generator_Settings_View_Model {
    Q_OBJECT
public:
    using Generator_Settings_View_Model::Generator_Settings_View_Model;
};

class Pink_Generator_Settings_View_Model : public Generator_Settings_View_Model {
    Q_OBJECT
public:
    using Generator_Settings_View_Model::Generator_Settings_View_Model;
};

}  // namespace veltrane::generators
