#include "app/support.h"

#include <QSettings>

#include "app/exceptionhandler.h"

namespace veltrane::app {

namespace {
QString setting(const char* key, const char* fallback) {
    QSettings settings("Veltrane", "Veltrane");
    const QVariant v = settings.value(QStringLiteral("Support/") + key);
    return v.userType() == QMetaType::QString && !v.toString().isEmpty() ? v.toString() : QString::fromUtf8(fallback);
}
}  // namespace

QString support_contact_email() { return setting("contactEmail", kDefaultContactEmail); }
QString support_issue_tracker() { return setting("issueTrackerUrl", kDefaultIssueTrackerUrl); }
QString support_home_page() { return setting("homePage", "https://veltrane.org"); }
QString support_privacy_policy() { return setting("privacyPolicy", "https://veltrane.org/privacy"); }

}  // namespace veltrane::app
