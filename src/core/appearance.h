#pragma once

#include <QObject>
#include <QString>

namespace veltrane {

// Which palette the views draw with: the user's choice (System, Dark,
// Light), the desktop's preference for System, and whether exported
// pictures are drawn light whatever the screen shows.
// QML reads `light` through the Theme; everything else goes through
// instance(). Thread contract: GUI thread only.
class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool light READ light NOTIFY lightChanged)
public:
    enum class Choice { System, Dark, Light };

    static Appearance& instance();

    // What the views draw with now (during an export, perhaps not what the
    // screen shows).
    bool light() const { return m_light; }
    // What the screen shows: the choice, or the desktop's preference.
    bool screenLight() const {
        return m_choice == Choice::Light || (m_choice == Choice::System && m_systemLight);
    }

    Choice choice() const { return m_choice; }
    void setChoice(Choice choice);
    // The desktop's preference; dark until someone reads it.
    bool systemLight() const { return m_systemLight; }
    void setSystemLight(bool light);
    bool lightImages() const { return m_lightImages; }
    void setLightImages(bool light) { m_lightImages = light; }

    // The stored words: "system", "dark", "light"; anything else is System.
    static QString key(Choice choice);
    static Choice choiceFromKey(const QString& key);

    // While one lives, the views draw light if exported pictures should be
    // (see lightImages); the screen's look returns when it goes.
    class ExportLook {
    public:
        ExportLook();
        ~ExportLook();
        ExportLook(const ExportLook&) = delete;
        ExportLook& operator=(const ExportLook&) = delete;
        // Whether this one changed the look (a repaint is due on both ends).
        bool changed() const { return m_changed; }

    private:
        bool m_changed = false;
    };

signals:
    void lightChanged(bool light);

private:
    explicit Appearance(QObject* parent = nullptr);
    void update();

    Choice m_choice = Choice::System;
    bool m_systemLight = false;
    bool m_lightImages = false;
    int m_exporting = 0;
    bool m_light = false;
};

}  // namespace veltrane
