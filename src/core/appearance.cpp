/*
 * Keeps one process-wide Appearance that recomputes the light flag whenever the choice, the
 * desktop preference or the export count changes, and emits lightChanged only when that flag
 * flips. ExportLook objects raise and lower the export count around an export.
 */
#include "core/appearance.h"

namespace veltrane {

Appearance& Appearance::instance() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static Appearance* appearance = new Appearance;
    return *appearance;
}

Appearance::Appearance(QObject* parent) : QObject(parent) {}

void Appearance::setChoice(Choice choice) {
    m_choice = choice;
    update();
}

void Appearance::setSystemLight(bool light) {
    m_systemLight = light;
    update();
}

void Appearance::update() {
    // Light images apply only while at least one ExportLook lives. Nested exports just count up,
    // and the screen look returns when the last one goes.
    const bool light = (m_exporting > 0 && m_lightImages) || screenLight();
    if (light == m_light)
        return;
    m_light = light;
    emit lightChanged(m_light);
}

QString Appearance::key(Choice choice) {
    switch (choice) {
        case Choice::Dark:
            return QStringLiteral("dark");
        case Choice::Light:
            return QStringLiteral("light");
        case Choice::System:
            break;
    }
    return QStringLiteral("system");
}

Appearance::Choice Appearance::choiceFromKey(const QString& key) {
    if (key == QLatin1String("dark"))
        return Choice::Dark;
    if (key == QLatin1String("light"))
        return Choice::Light;
    return Choice::System;
}

Appearance::ExportLook::ExportLook() {
    Appearance& a = instance();
    const bool before = a.m_light;
    ++a.m_exporting;
    a.update();
    // Compared after update so the caller learns whether a repaint is due; the destructor only
    // restores, without checking.
    m_changed = a.m_light != before;
}

Appearance::ExportLook::~ExportLook() {
    Appearance& a = instance();
    --a.m_exporting;
    a.update();
}

}  // namespace veltrane
