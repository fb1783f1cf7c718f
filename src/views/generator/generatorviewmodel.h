#pragma once

#include <atomic>

#include <QObject>
#include <QString>
#include <QStringList>

#include "views/generator/burstgeneratorsettingsviewmodel.h"
#include "views/generator/generatorsettingsviewmodel.h"
#include "views/generator/sinegeneratorsettingsviewmodel.h"
#include "views/generator/sweepgeneratorsettingsviewmodel.h"

namespace veltrane::generators {

// The view model of Generator.qml: the selected kind, the play request and
// the settings of each kind.
// Thread contract: GUI thread; the audio thread reads generatorIndex (an
// atomic) at every block.
class Generator_View_Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList generatorNames READ generatorNames CONSTANT)
    Q_PROPERTY(QStringList settingsViews READ settingsViews CONSTANT)
    Q_PROPERTY(int generatorIndex READ generatorIndex WRITE setGeneratorIndex NOTIFY generatorChanged)
    Q_PROPERTY(Sine_Generator_Settings_View_Model* sineGenerator READ sineGenerator CONSTANT)
    Q_PROPERTY(White_Generator_Settings_View_Model* whiteGenerator READ whiteGenerator CONSTANT)
    Q_PROPERTY(Pink_Generator_Settings_View_Model* pinkGenerator READ pinkGenerator CONSTANT)
    Q_PROPERTY(Sweep_Generator_Settings_View_Model* sweepGenerator READ sweepGenerator CONSTANT)
    Q_PROPERTY(Burst_Generator_Settings_View_Model* burstGenerator READ burstGenerator CONSTANT)
    Q_PROPERTY(int isPlaying READ isPlaying WRITE setIsPlaying NOTIFY stateChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString outputError READ outputError NOTIFY outputErrorChanged)
public:
    struct Kinds {
        QStringList names;
        QStringList views;
        Sine_Generator_Settings_View_Model* sine;
        White_Generator_Settings_View_Model* white;
        Pink_Generator_Settings_View_Model* pink;
        Sweep_Generator_Settings_View_Model* sweep;
        Burst_Generator_Settings_View_Model* burst;
    };

    Generator_View_Model(const Kinds& kinds, QObject* parent);

    QStringList generatorNames() const { return m_kinds.names; }
    // The settings view file of each kind, in the same order.
    QStringList settingsViews() const { return m_kinds.views; }
    int generatorIndex() const { return m_index.load(std::memory_order_relaxed); }
    // An index outside the list is ignored.
    void setGeneratorIndex(int index);
    Sine_Generator_Settings_View_Model* sineGenerator() const { return m_kinds.sine; }
    White_Generator_Settings_View_Model* whiteGenerator() const { return m_kinds.white; }
    Pink_Generator_Settings_View_Model* pinkGenerator() const { return m_kinds.pink; }
    Sweep_Generator_Settings_View_Model* sweepGenerator() const { return m_kinds.sweep; }
    Burst_Generator_Settings_View_Model* burstGenerator() const { return m_kinds.burst; }
    // 1 while play is requested: the user's request, not the stream's state.
    int isPlaying() const { return m_playing; }
    void setIsPlaying(int playing);
    // The output device's name, or a notice that there is none.
    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& name);
    // Why the output stopped by itself ("Output lost"), until it sounds again;
    // empty otherwise.
    QString outputError() const { return m_outputError; }
    void setOutputError(const QString& text);

signals:
    void generatorChanged();
    void stateChanged();
    void deviceNameChanged();
    void outputErrorChanged();

private:
    Kinds m_kinds;
    std::atomic<int> m_index{0};
    int m_playing = 0;
    QString m_deviceName;
    QString m_outputError;
};

}  // namespace veltrane::generators
