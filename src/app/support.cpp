/*
 * Reads the help and policy addresses from the program's settings. Each falls back to its built-in
 * default when the stored value is missing, not text, or blank once trimmed.
 */
#include "app/support.h"

#include <QSettings>

#include "core/programsettings.h"

namespace veltrane::app {

namespace {
QString setting(const char* key, const char* fallback) {
    const QVariant v = ProgramSettings::open()->value(QString::fromUtf8(key));
    // A number or list stored under the key counts as absent. Surrounding spaces are dropped
    // before the blank check, so a value of only spaces also gives the default.
    const QString s = v.userType() == QMetaType::QString ? v.toString().trimmed() : QString();
    return s.isEmpty() ? QString::fromUtf8(fallback) : s;
}
}  // namespace

QString support_contact_email() {
    return setting(kContactEmailKey, kDefaultContactEmail);
}
QString support_issue_tracker() {
    return setting(kIssueTrackerUrlKey, kDefaultIssueTrackerUrl);
}
QString support_home_page() {
    return setting("Support/homePage", "https://veltrane.org");
}
QString support_privacy_policy() {
    return setting("Support/privacyPolicy", "https://veltrane.org/privacy");
}

}  // namespace veltrane::app
