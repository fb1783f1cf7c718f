/*
 * Builds the About dialog with three tabs: rich text with the program's and libraries' versions,
 * live capture statistics, and a table of keyboard shortcuts. The constructor creates the whole
 * widget tree at once, and Qt parenting ties every child's lifetime to the dialog. The statistics
 * tab takes its refresh from a timer the caller supplies and starts. On each tick it reads the
 * chunk counter and the XRUN count from the audio backend singleton, but only while its label is
 * shown. aboutText is static, so the text can be built without a dialog.
 */
#include "app/aboutdialog.h"

#include <fftw3.h>
#include <portaudio.h>
#include <spdlog/version.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shortcuts.h"
#include "app/support.h"
#include "audio/audiobackend.h"
#include "version.h"

namespace veltrane::app {

// The caller's timer drives the refresh; the widget connects to it but does not start it or own
// it.
StatisticsWidget::StatisticsWidget(QWidget* parent, QTimer* slowTimer) : QWidget(parent) {
    setObjectName("tab_stats");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("stats_scrollArea");
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* contents = new QWidget();
    contents->setObjectName("stats_scrollAreaWidgetContents");
    // The Base role with auto-fill gives the statistics area the text-field background instead of
    // the window colour.
    contents->setBackgroundRole(QPalette::Base);
    contents->setAutoFillBackground(true);
    auto* statsLayout = new QVBoxLayout(contents);
    statsLayout->setObjectName("stats_layout");
    LabelStats = new QLabel(contents);
    LabelStats->setObjectName("LabelStats");
    LabelStats->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelStats->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    statsLayout->addWidget(LabelStats);
    scroll->setWidget(contents);
    layout->addWidget(scroll);
    // The connection's receiver is this widget, so Qt drops it when the widget is destroyed, even
    // if the timer lives on.
    connect(slowTimer, &QTimer::timeout, this, &StatisticsWidget::stats_update);
}

void StatisticsWidget::stats_update() {
    // Skips the backend read while the tab is hidden or the dialog is closed. The text can then be
    // one tick out of date until the next timeout.
    if (!LabelStats->isVisible())
        return;
    const auto& backend = audio::AudioBackend::instance();
    LabelStats->setText(QStringLiteral("Chunk #%1\nNumber of overflowed inputs (XRUNs): %2")
                            .arg(backend.chunk_number)
                            .arg(backend.xruns));
}

// The first arg call takes nine strings and fills %1 to %9 in a single pass, so a version text
// containing '%' is not substituted again. Each later integer arg replaces the lowest marker left,
// which is %10, then %11, then %12, giving for example "spdlog 1.12.0". The contact address
// appears both as link target and as visible text, so it is HTML-escaped once and used twice.
QString About_Dialog::aboutText() {
    const QString email = support_contact_email().toHtmlEscaped();
    const QString portaudio = QString::fromUtf8(Pa_GetVersionInfo()->versionText).toHtmlEscaped();
    return QStringLiteral(
               "<p><b>Veltrane %1</b> (dated %2)</p>"
               "<p>Veltrane is an application for real-time audio analysis.</p>"
               "<p>It is free software, licensed under the GNU General Public License, version 3 or "
               "later.</p>"
               "<p><a href=\"%3\">%3</a></p>"
               "<p><a href=\"%4\">Privacy policy</a></p>"
               "<p>Comments, ideas and problem reports are welcome: write to "
               "<a href=\"mailto:%5\">%5</a>.</p>"
               "<p>%6</p>"
               "<p>This instance of Veltrane runs thanks to the following external projects:</p>"
               "<ul>"
               "<li>Qt %7</li>"
               "<li>%8</li>"
               "<li>%9</li>"
               "<li>spdlog %10.%11.%12</li>"
               "</ul>")
        .arg(QString::fromUtf8(kVersion), QString::fromUtf8(kReleaseDate),
             support_home_page().toHtmlEscaped(), support_privacy_policy().toHtmlEscaped(), email,
             QStringLiteral(SPLASH_CREDIT).toHtmlEscaped(), QString::fromUtf8(qVersion()), portaudio,
             QString::fromUtf8(fftw_version).toHtmlEscaped())
        .arg(SPDLOG_VER_MAJOR)
        .arg(SPDLOG_VER_MINOR)
        .arg(SPDLOG_VER_PATCH);
}

// slowTimer is passed through to the statistics tab; the dialog itself does not use it.
About_Dialog::About_Dialog(QWidget* parent, QTimer* slowTimer) : QDialog(parent) {
    setObjectName("About_Dialog");
    resize(400, 300);
    setWindowTitle("About Veltrane");
    setWindowIcon(QIcon(":/images-src/window-icon.svg"));

    auto* layout = new QVBoxLayout(this);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName("tabWidget");

    // Created without a parent; addTab reparents it into the tab widget.
    auto* aboutTab = new QWidget();
    aboutTab->setObjectName("aboutTab");
    auto* aboutLayout = new QHBoxLayout(aboutTab);
    auto* label_2 = new QLabel(aboutTab);
    label_2->setObjectName("label_2");
    // A fixed 128 by 128 label holding the SVG icon rendered at that size, kept at the top of the
    // row.
    label_2->setFixedSize(128, 128);
    label_2->setPixmap(QIcon(":/images-src/window-icon.svg").pixmap(128, 128));
    label_2->setScaledContents(true);
    aboutLayout->addWidget(label_2, 0, Qt::AlignTop);
    auto* label = new QLabel(aboutTab);
    label->setObjectName("label");
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setText(aboutText());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text is longer than the dialog's initial size: let it scroll.
    auto* textScroll = new QScrollArea(aboutTab);
    textScroll->setFrameShape(QFrame::NoFrame);
    textScroll->setWidgetResizable(true);
    textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The Ignored horizontal policy lets the label's width follow the scroll area's viewport
    // instead of its longest line, so the rich text wraps. With the horizontal scroll bar off,
    // only vertical scrolling remains.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textScroll->setWidget(label);
    aboutLayout->addWidget(textScroll, 1);
    m_tabWidget->addTab(aboutTab, "About");

    // Parented to the dialog first; addTab then reparents it into the tab widget.
    m_stats = new StatisticsWidget(this, slowTimer);
    m_tabWidget->addTab(m_stats, "Statistics");

    auto* shortcuts = new QLabel(this);
    shortcuts->setObjectName("shortcutsLabel");
    shortcuts->setTextFormat(Qt::RichText);
    shortcuts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QString rows;
    // One table row per entry in kShortcuts. Each key string is parsed as a QKeySequence and shown
    // in the platform's native notation, and both cells are HTML-escaped before they go into the
    // table.
    for (const Shortcut& s : kShortcuts)
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(QKeySequence(QString::fromLatin1(s.keys))
                             .toString(QKeySequence::NativeText)
                             .toHtmlEscaped(),
                         QString::fromUtf8(s.description).toHtmlEscaped());
    shortcuts->setText(QStringLiteral("<table cellspacing=\"6\">%1</table>").arg(rows));
    m_tabWidget->addTab(shortcuts, "Shortcuts");

    // Opens on the About tab whichever tab was added last.
    m_tabWidget->setCurrentIndex(0);
    layout->addWidget(m_tabWidget);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    // The Close button emits rejected, which closes the dialog.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttonBox);
}

}  // namespace veltrane::app
