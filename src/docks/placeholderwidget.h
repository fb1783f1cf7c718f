#pragma once

#include "docks/audiowidget.h"

namespace veltrane::docks {

class PlaceholderViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
public:
    PlaceholderViewModel(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}
    QString name() const { return m_name; }

private:
    QString m_name;
};

// Stands in for a registry entry whose widget is not built into this
// program yet. It keeps whatever settings it is given and writes them back
// unchanged, so a saved layout survives until the real widget arrives.
class PlaceholderWidget : public AudioWidget {
    Q_OBJECT
public:
    PlaceholderWidget(QObject* parent, const QString& name);

    QObject* view_model() override { return m_viewModel; }
    QString qml_file_name() const override { return "Placeholder.qml"; }
    void set_buffer(audio::AudioBuffer*) override {}
    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

public slots:
    void handle_new_data(const veltrane::Array2D&) override {}
    void canvasUpdate() override {}
    void settings_called(bool) override {}

private:
    PlaceholderViewModel* m_viewModel;
    RememberedSettings m_kept;
};

}  // namespace veltrane::docks
